// The list of owned data areas (values of the Own generator): who holds
// each area.
#pragma once
#include <cstdint>

struct xTypeDescriptor;
struct xProcessInstance;

struct xOwnEntry {
  void *data;
  const xTypeDescriptor *descriptor;
  xProcessInstance *owner;  // null when a signal owns the area
  xOwnEntry *next;
  std::int32_t mark;
};

// Newest entry first.
extern xOwnEntry *xOwnList;

// A new entry at the front, owned by the running instance.
void xAddOwned(void *data, const xTypeDescriptor *descriptor);
// 1 when an entry has this address.
std::int32_t xIsOwned(const void *data);
// Removes and frees the entry of the area; prints an internal error when
// the list is empty or has no such entry.
void RemoveOwnList(const void *data);
