// Process identities.
#pragma once
#include <cstddef>
#include <cstdint>

struct xProcessInstance;

// Identity record of one incarnation of an instance; never freed.
struct xPIdRecord {
  xProcessInstance *instance;
  std::int32_t instanceNumber;  // 1, 2, ... per process; 0 when made at release
  std::int32_t mscInstanceNumber;  // given by the MSC log when it draws the instance; 0 before
};

// The value of an SDL PId: the node number of the owning simulator and the
// identity record.
struct xPId {
  std::int32_t node;
  xPIdRecord *record;
};

inline constexpr xPId xNullPId{0, nullptr};
inline constexpr xPId xNotDefPId{-1, nullptr};

inline constexpr bool xEqPId(xPId a, xPId b) { return a.node == b.node && a.record == b.record; }
inline constexpr bool xIsNullPId(xPId p) { return p.node == 0 && p.record == nullptr; }

// This program's node number: the absolute value of its process id (1 for
// a process id of 0, the node number of NULL), computed once on first use;
// xKnownNodeNumber is 0 until then.
extern std::int32_t xKnownNodeNumber;
std::int32_t xFindNodeNumber();
inline std::int32_t xGlobalNodeNumber() {
  const std::int32_t node = xKnownNodeNumber;
  return node != 0 ? node : xFindNodeNumber();
}

// The instance that a PId of this program names (null for NULL, NotDefPId
// and PIds of other node numbers).  Every output asks it, so it is inline.
inline xProcessInstance *xPIdInstance(xPId pid) {
  if (!pid.record || pid.node != xGlobalNodeNumber()) return nullptr;
  return pid.record->instance;
}
// Is the PId the current identity of its instance (not stopped)?
bool xPIdIsCurrent(xPId pid);
// Is the record one of the identity records this program made?  A PId that
// comes from another program in raw form names a record only by its
// address, which is checked here before it is used.
bool xIsIdentityRecord(const xPIdRecord *record);
// A record that names no instance: a PId of this node whose record is not
// one of ours is read as this one, a PId of a stopped instance.
xPIdRecord *xStoppedIdentity();

// The basic text of a PId: "null", "%s:%d" (process name and instance
// number), "%s:%d+" when the PId no longer names the current incarnation,
// "%d %p" for a PId of another node number.  Cut to size.
void xPIdTextBasic(xPId pid, char *buffer, std::size_t size);
