#include "kernel/textbuffer.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "kernel/alloc.h"

namespace {

// Header and reserve of a block: the reserve keeps room for the NUL that
// xtbTerminate and the formatting functions write after the text.
constexpr std::int64_t kBlockOverhead = 16;
constexpr std::int64_t kMaxCapacity = INT32_MAX;

char *textOf(xTextBlock *block) { return reinterpret_cast<char *>(block + 1); }

// Block sizes are powers of two or three halves of one.
std::int64_t blockSizeFor(std::int64_t capacity) {
  const std::int64_t minimum = capacity + kBlockOverhead;
  std::int64_t size = 32;
  for (;;) {
    if (size >= minimum) break;
    if (size + size / 2 >= minimum) {
      size += size / 2;
      break;
    }
    size *= 2;
  }
  return size - kBlockOverhead > kMaxCapacity ? kMaxCapacity + kBlockOverhead : size;
}

// Makes room for extra more bytes after the text; false when that is not
// possible (the buffer is then unchanged).
bool ensureRoom(xTextBuffer *buffer, std::int64_t extra) {
  const std::int64_t needed = static_cast<std::int64_t>(buffer->block->length) + extra;
  if (needed <= buffer->block->capacity) return true;
  if (needed > kMaxCapacity) return false;
  return xtbReserve(buffer, static_cast<std::int32_t>(needed)) == 0;
}

}  // namespace

xTextBuffer *xtbNew(std::int32_t capacity) {
  if (capacity < 0) capacity = 0;
  auto *buffer = static_cast<xTextBuffer *>(xAlloc(sizeof(xTextBuffer)));
  buffer->block = static_cast<xTextBlock *>(xAlloc(static_cast<std::size_t>(capacity + kBlockOverhead)));
  buffer->block->capacity = capacity;
  buffer->block->length = 0;
  return buffer;
}

void xtbFree(xTextBuffer **handle) {
  if (!handle || !*handle) return;
  void *block = (*handle)->block;
  xFree(&block);
  void *h = *handle;
  xFree(&h);
  *handle = nullptr;
}

std::int32_t xtbReserve(xTextBuffer *buffer, std::int32_t size) {
  if (!buffer) return 1;
  if (size <= buffer->block->capacity) return 0;
  const std::int64_t blockSize = blockSizeFor(size);
  auto *block = static_cast<xTextBlock *>(xTryAlloc(static_cast<std::size_t>(blockSize)));
  if (!block) return 1;
  block->capacity = static_cast<std::int32_t>(blockSize - kBlockOverhead);
  block->length = buffer->block->length;
  std::memcpy(textOf(block), textOf(buffer->block), static_cast<std::size_t>(block->length));
  textOf(block)[block->length] = '\0';
  void *old = buffer->block;
  xFree(&old);
  buffer->block = block;
  return 0;
}

void xtbPutChar(xTextBuffer *buffer, char c) {
  if (!buffer || !ensureRoom(buffer, 1)) return;
  textOf(buffer->block)[buffer->block->length++] = c;
}

void xtbPut(xTextBuffer *buffer, const char *text, std::int32_t n) {
  if (!buffer || !text) return;
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : (n == 0 ? std::strlen(text) : 0);
  if (count == 0 || !ensureRoom(buffer, static_cast<std::int64_t>(count))) return;
  std::memcpy(textOf(buffer->block) + buffer->block->length, text, count);
  buffer->block->length += static_cast<std::int32_t>(count);
}

void xtbPutBuffer(xTextBuffer *buffer, const xTextBuffer *other) {
  if (!buffer || !other || other->block->length == 0) return;
  if (other == buffer) {
    // Appending a buffer to itself: the source moves when the block grows.
    const std::int32_t n = buffer->block->length;
    if (!ensureRoom(buffer, n)) return;
    std::memcpy(textOf(buffer->block) + n, textOf(buffer->block), static_cast<std::size_t>(n));
    buffer->block->length += n;
    return;
  }
  xtbPut(buffer, textOf(other->block), other->block->length);
}

std::int32_t xtbPutFormatV(xTextBuffer *buffer, std::int32_t limit, const char *format, va_list arguments) {
  if (!buffer || !format || limit < 0 || !ensureRoom(buffer, limit)) return 1;
  char *at = textOf(buffer->block) + buffer->block->length;
  // The block's reserve holds the NUL that follows limit characters.
  const int written = std::vsnprintf(at, static_cast<std::size_t>(limit) + 1, format, arguments);
  if (written < 0 || written > limit) {
    *at = '\0';
    return 1;
  }
  buffer->block->length += written;
  return 0;
}

std::int32_t xtbPutFormat(xTextBuffer *buffer, std::int32_t limit, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::int32_t status = xtbPutFormatV(buffer, limit, format, arguments);
  va_end(arguments);
  return status;
}

namespace {

std::int64_t larger(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

// A conversion specification between its '%' and its conversion
// character.
struct Conversion {
  std::int64_t width = 0;
  std::int64_t precision = -1;  // -1: none given
  int longs = 0;                // number of 'l' modifiers
  bool longDouble = false;      // 'L'
  bool sizeWide = false;        // 'j', 'z' or 't'
};

// Reads a number of digits of a width or precision (kept below 10^9).
std::int64_t digitsAt(const char *&p) {
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < 1000000000) value = value * 10 + (*p - '0');
  return value;
}

// Reads the flags, width, precision and length modifiers that follow a
// '%' (taking the arguments of '*' while their types are known); returns
// the position of the conversion character.
const char *parseConversion(const char *p, va_list &arguments, bool argumentsKnown, Conversion &c) {
  while (*p && std::strchr("-+ #0'", *p)) ++p;
  if (*p == '*') {
    if (argumentsKnown) {
      const int w = va_arg(arguments, int);
      c.width = w < 0 ? -static_cast<std::int64_t>(w) : w;
    }
    ++p;
  } else {
    c.width = digitsAt(p);
  }
  if (*p == '.') {
    ++p;
    c.precision = 0;
    if (*p == '*') {
      if (argumentsKnown) c.precision = va_arg(arguments, int);
      ++p;
    } else {
      c.precision = digitsAt(p);
    }
  }
  for (;; ++p) {
    if (*p == 'l') ++c.longs;
    else if (*p == 'L') c.longDouble = true;
    else if (*p == 'j' || *p == 'z' || *p == 't') c.sizeWide = true;
    else if (*p != 'h') break;
  }
  return p;
}

// The room one conversion takes: the larger of its width and a typical
// length (the text length for %s).  Takes its argument while the types
// are known; an unknown conversion makes them unknown from then on.
std::int64_t conversionEstimate(char kind, const Conversion &c, va_list &arguments, bool &argumentsKnown) {
  switch (kind) {
    case '%':
      return larger(c.width, 1);
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (argumentsKnown) {
        if (c.longs >= 2 || c.sizeWide) (void)va_arg(arguments, long long);
        else if (c.longs == 1) (void)va_arg(arguments, long);
        else (void)va_arg(arguments, int);
      }
      return larger(c.width, 12);
    case 'p':
      if (argumentsKnown) (void)va_arg(arguments, void *);
      return larger(c.width, 12);
    case 'c':
      if (argumentsKnown) (void)va_arg(arguments, int);
      return larger(c.width, 1);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (argumentsKnown) {
        if (c.longDouble) (void)va_arg(arguments, long double);
        else (void)va_arg(arguments, double);
      }
      return larger(c.width, 24);
    case 's':
      if (argumentsKnown && c.longs == 0 && !c.sizeWide) {
        const char *s = va_arg(arguments, const char *);
        const std::size_t cap = c.precision >= 0 ? static_cast<std::size_t>(c.precision) : SIZE_MAX;
        const std::int64_t n = s ? static_cast<std::int64_t>(strnlen(s, cap)) : 6;
        return larger(c.width, n);
      }
      if (argumentsKnown) (void)va_arg(arguments, const void *);
      return 50;
    default:
      argumentsKnown = false;
      return 50;
  }
}

// The room xtbPrintf reserves before formatting: 1, plus 1 per plain
// character, and per conversion the larger of its width and a typical
// length (the text length for %s).
std::int64_t printfEstimate(const char *format, va_list &arguments) {
  std::int64_t estimate = 1;
  bool argumentsKnown = true;  // false after a conversion of unknown argument type
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      ++estimate;
      continue;
    }
    Conversion c;
    p = parseConversion(p + 1, arguments, argumentsKnown, c);
    if (*p == '\0') return estimate;
    estimate += conversionEstimate(*p, c, arguments, argumentsKnown);
  }
  return estimate;
}

}  // namespace

void xtbPrintf(xTextBuffer *buffer, const char *format, ...) {
  if (!buffer || !format) return;
  va_list arguments;
  va_start(arguments, format);
  va_list forEstimate;
  va_copy(forEstimate, arguments);
  std::int64_t room = printfEstimate(format, forEstimate);
  va_end(forEstimate);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (room > kMaxCapacity || !ensureRoom(buffer, room)) break;
    va_list forFormat;
    va_copy(forFormat, arguments);
    char *at = textOf(buffer->block) + buffer->block->length;
    const int written = std::vsnprintf(at, static_cast<std::size_t>(room) + 1, format, forFormat);
    va_end(forFormat);
    if (written < 0) break;
    if (written <= room) {
      buffer->block->length += written;
      break;
    }
    // Longer than the estimate: make the room it needs and format again.
    room = written;
  }
  va_end(arguments);
  xtbTerminate(buffer);
}

void xtbTerminate(xTextBuffer *buffer) {
  if (buffer) textOf(buffer->block)[buffer->block->length] = '\0';
}

void xtbClear(xTextBuffer *buffer) {
  if (!buffer) return;
  buffer->block->length = 0;
  textOf(buffer->block)[0] = '\0';
}

const char *xtbText(const xTextBuffer *buffer) { return buffer ? textOf(buffer->block) : ""; }
std::int32_t xtbLength(const xTextBuffer *buffer) { return buffer ? buffer->block->length : 0; }
std::int32_t xtbCapacity(const xTextBuffer *buffer) { return buffer ? buffer->block->capacity : 0; }
