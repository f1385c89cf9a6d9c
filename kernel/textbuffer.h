// The growable text buffer into which every text built piecewise is
// written (values, trace lines, reports).
#pragma once
#include <cstdarg>
#include <cstdint>

// The heap block of a text buffer: the header, then capacity text bytes and
// a reserve that always leaves room for the terminating NUL.
struct xTextBlock {
  std::int32_t capacity;  // text bytes available
  std::int32_t length;    // text bytes in use
  // text follows
};

// The handle: stays valid when its block is replaced by a larger one.
struct xTextBuffer {
  xTextBlock *block;
};

// New empty buffer of the given capacity.
xTextBuffer *xtbNew(std::int32_t capacity);
// Releases the block and the handle; sets *handle to null.
void xtbFree(xTextBuffer **handle);
// Ensures capacity >= size.  0 on success; 1 when the memory cannot be had
// (the buffer is then unchanged).  The block only grows.
std::int32_t xtbReserve(xTextBuffer *buffer, std::int32_t size);
void xtbPutChar(xTextBuffer *buffer, char c);
// Appends n bytes of text; n == 0 appends the whole NUL-terminated text.
void xtbPut(xTextBuffer *buffer, const char *text, std::int32_t n);
void xtbPutBuffer(xTextBuffer *buffer, const xTextBuffer *other);
// printf-formats one item straight into the buffer.  When the result is
// longer than limit characters (or formatting fails) nothing is appended
// and 1 is returned; else 0.
std::int32_t xtbPutFormat(xTextBuffer *buffer, std::int32_t limit, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
std::int32_t xtbPutFormatV(xTextBuffer *buffer, std::int32_t limit, const char *format, va_list arguments);
// printf-formats after reserving an estimate of the result's length; a
// result longer than the estimate gets the room it needs.  Then terminates.
void xtbPrintf(xTextBuffer *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes a NUL after the text (the length is unchanged).
void xtbTerminate(xTextBuffer *buffer);
// Empties the buffer (keeps its block).
void xtbClear(xTextBuffer *buffer);
// The text (NUL-terminated only after xtbTerminate) and its length; a null
// buffer reads as empty.
const char *xtbText(const xTextBuffer *buffer);
std::int32_t xtbLength(const xTextBuffer *buffer);
std::int32_t xtbCapacity(const xTextBuffer *buffer);
