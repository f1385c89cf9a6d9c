// Heap storage of run-time records and values.
//
// Every allocation is zero-filled; a request for 0 bytes yields null.
// Exhaustion ends the program with a message (there is no way to go on
// simulating without the record that was asked for).
#pragma once
#include <cstddef>

void *xAlloc(std::size_t size);
// Releases storage obtained from xAlloc and sets the reference to null.
void xFree(void **ref);
// A block whose contents a module keeps a measurement of (one at a time);
// releasing it through xFree forgets it (sets this to null).
extern const void *xMeasuredBlock;

// Run-time records (instances, signals, identity records, activations) are
// never returned to the system: they go to free lists for reuse.  They are
// allocated here, zero-filled, and stay listed for the whole run.
void *xAllocRecord(std::size_t size);
// Number of records allocated so far.
std::size_t xRecordCount();

template <typename T>
T *xAllocOf(std::size_t size = sizeof(T)) {
  return static_cast<T *>(xAlloc(size));
}

template <typename T>
void xFreeOf(T *&ref) {
  void *p = ref;
  xFree(&p);
  ref = nullptr;
}
