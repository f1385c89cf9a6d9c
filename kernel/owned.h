// Owned data: the list of the areas that values of the Own generator hold,
// who owns each (an instance, or a signal in transit), the checks of Ref
// and Oref values against it, and the search for loops of owned areas that
// no holder can ever release.
//
// The list itself is one list, newest entry first.  Beside it the kernel
// keeps an index by address (so that finding, adding and removing an entry
// costs the same whatever the list's length) and the groups of entries
// that Own references link together, so that the loop check after a
// transition looks only at the groups the transition could reach.
#pragma once
#include <cstdint>

struct xTypeDescriptor;
struct xProcessInstance;
struct xOwnGroup;

struct xOwnEntry {
  void *data;
  const xTypeDescriptor *descriptor;  // of the owned value
  xProcessInstance *owner;            // null when a signal owns the area
  xOwnEntry *next;
  std::int32_t mark;  // 0 .. 3, see xCheckOwnLoops
  // Kept by the kernel beside the list.
  xOwnEntry *prev;
  std::uint64_t age;  // creation number: the list is in descending age
  xOwnGroup *group;   // null once the area is lost (mark 3)
  xOwnEntry *groupPrev, *groupNext;
  std::uint32_t walk;  // last xSetOwner walk that reached the entry
};

// Newest entry first.
extern xOwnEntry *xOwnList;

// A new entry at the front, owned by the running instance.
void xAddOwned(void *data, const xTypeDescriptor *descriptor);
// 1 when an entry has this address.
std::int32_t xIsOwned(const void *data);
// The entry of an area, or null.
xOwnEntry *xOwnEntryOf(const void *data);
// Removes and frees the entry of the area; prints an internal error when
// the list is empty or has no such entry.
void RemoveOwnList(const void *data);

// Walks the value stored at `holder`: every owned area that an Own value in
// it (through structs, arrays and the owned areas themselves) refers to
// gets a new owner, a signal when toSignal is 1, else the running instance.
void xSetOwner(void *holder, const xTypeDescriptor *descriptor, std::int32_t toSignal);

// Before a Ref or Oref value is dereferenced: reports a reference to data
// that another instance or a signal owns, and a reference to data that is
// neither owned nor part of the running instance (deallocated).
void xCheckReference(const void *address);
// Is the address inside the running instance's records: its variables, its
// active service's, or those of an activation on its procedure stack?
bool xInsideRunningInstance(const void *address);

// The main loop calls these around every transition: the first notes what
// the instance can reach before it runs; the second checks for loops of
// owned data that the transition may have made.  Where the search meets a
// loop it reports it and marks everything reachable from there as lost
// (mark 3): lost areas are never searched, so a loop is not reported again.
void xOwnedDataBeforeTransition(xProcessInstance *instance);
void xCheckOwnLoops();
// The same check over the whole list (what xCheckOwnLoops does after
// changes made outside transitions, such as the monitor's).
void xCheckAllOwnLoops();

// Number of entries (kept, no walk).
std::int32_t xOwnListLength();
// Forgets every entry (a new start of the kernel); the areas are not
// touched.
void xResetOwnList();
