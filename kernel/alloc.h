// Heap storage of run-time records and values.
//
// Every allocation is zero-filled; a request for 0 bytes yields null.
// Exhaustion ends the program with a message (there is no way to go on
// simulating without the record that was asked for), except through
// xTryAlloc; see xOutOfMemory.
//
// Small blocks are kept on free lists by size class when released and
// handed out again from there: a transition allocates and releases a
// handful of short texts, and the free lists make that a few instructions
// each.  (Builds with the address sanitizer take every block from the
// system, so that it sees each one.)
#pragma once
#include <cstddef>

void *xAlloc(std::size_t size);
// The same, except that exhaustion gives null (for callers that can report
// a failure and go on).
void *xTryAlloc(std::size_t size);
// A block like xAlloc's whose contents are left as they are, for a caller
// that writes every byte it reads (a text copied in with its terminator).
void *xAllocUncleared(std::size_t size);
// Releases storage obtained from xAlloc and sets the reference to null.
void xFree(void **ref);
// The bytes that a block from xAlloc can hold (at least what was asked).
std::size_t xAllocCapacity(const void *block);
// Gives a block from xAlloc room for `size` bytes, keeping its contents
// (up to its old capacity; bytes beyond it are not cleared).  The block may
// move; the old reference is then invalid.
void *xResize(void *block, std::size_t size);
// A block whose contents a module keeps a measurement of (one at a time),
// and the length measured; releasing or moving the block through xFree or
// xResize forgets both (null and 0).  So a length above 0 always belongs to
// a block: a test of an index against it needs no test of the block for
// null.
extern const void *xMeasuredBlock;
extern std::size_t xMeasuredTextLength;
inline void xForgetMeasuredBlock() {
  xMeasuredBlock = nullptr;
  xMeasuredTextLength = 0;
}

// Run-time records (instances, signals, identity records, activations) are
// never returned to the system: they go to free lists for reuse.  They are
// allocated here, zero-filled, and stay listed for the whole run.
void *xAllocRecord(std::size_t size);
// Number of records allocated so far.
std::size_t xRecordCount();

// Running out of memory.  Every allocation that cannot be refused ends up
// here: xAlloc and xResize, and operator new (std::string, containers and
// every other object of the program) once xPrepareForExhaustion has run.
// It releases the reserve block, shows "Out of memory, exiting" titled
// with the program's path on standard error, and ends the program through
// its ordinary end (xHooks.exitProgram: logs closed, tool link ended) with
// status 255, i.e. -1.  Running out again on that way ends the program at
// once with the same status, its open files written out as they are.
[[noreturn]] void xOutOfMemory();
// Makes the program ready to run out of memory: sets aside the reserve
// block that xOutOfMemory gives back for the way out, and makes operator
// new end in xOutOfMemory.  programPath titles the message (may be null).
void xPrepareForExhaustion(const char *programPath);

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
