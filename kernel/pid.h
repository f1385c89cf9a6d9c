// Process identities.
#pragma once
#include <cstddef>
#include <cstdint>

struct xProcessInstance;

// Identity record of one incarnation of an instance; never freed.
struct xPIdRecord {
  xProcessInstance *instance;
  std::int32_t instanceNumber;  // 1, 2, ... per process; 0 when made at release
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

// This program's node number: the absolute value of its process id,
// computed once on first use.
std::int32_t xGlobalNodeNumber();

// The instance that a PId of this program names (null for NULL, NotDefPId
// and PIds of other node numbers).
xProcessInstance *xPIdInstance(xPId pid);
// Is the PId the current identity of its instance (not stopped)?
bool xPIdIsCurrent(xPId pid);

// The basic text of a PId: "null", "%s:%d" (process name and instance
// number), "%s:%d+" when the PId no longer names the current incarnation,
// "%d %p" for a PId of another node number.  Cut to size.
void xPIdTextBasic(xPId pid, char *buffer, std::size_t size);
