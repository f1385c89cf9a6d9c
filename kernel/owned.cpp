#include "kernel/owned.h"

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/system.h"

xOwnEntry *xOwnList = nullptr;

void xAddOwned(void *data, const xTypeDescriptor *descriptor) {
  auto *entry = xAllocOf<xOwnEntry>();
  entry->data = data;
  entry->descriptor = descriptor;
  entry->owner = xRunningInstance();
  entry->next = xOwnList;
  xOwnList = entry;
}

std::int32_t xIsOwned(const void *data) {
  for (const xOwnEntry *e = xOwnList; e; e = e->next)
    if (e->data == data) return 1;
  return 0;
}

void RemoveOwnList(const void *data) {
  if (!xOwnList) {
    xHooks.print("Internal error: OwnList 0 in RemoveOwnList\n");
    return;
  }
  for (xOwnEntry **p = &xOwnList; *p; p = &(*p)->next) {
    if ((*p)->data == data) {
      xOwnEntry *gone = *p;
      *p = gone->next;
      xFreeOf(gone);
      return;
    }
  }
  xHooks.print("Internal error: Object not found in RemoveOwnList\n");
}
