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
