/*
 * Turns a value in memory into text by following its type descriptor, in SDL, ASN.1 or test tool
 * notation. xWriteValue packs the settings in xWriter into mode bits and calls xWriteValueMode,
 * which resolves syntypes, gives way to a user write function if one exists, and otherwise
 * dispatches on the sort class; composite sorts call back into xWriteValueMode for their parts.
 * References expanded so far are kept in one shared list, so that a second meeting is written as a
 * back reference and cycles end. While a state is being saved, long lines are also broken, and the
 * list outlives the single write.
 */
#include "predefined/writer.h"

#include <cinttypes>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "predefined/numeric.h"

// ===========================================================================
// Settings
// ===========================================================================

xWriterSettings xWriter;

// The format is for one int argument and matches what writeInteger prints for the same mode. A
// mode outside the enumeration also gets the decimal format.
const char *xIntegerOutputFormat(xIntegerOutputMode mode) {
  switch (mode) {
    case xIntegerOutputMode::Hex:
      return "%#x";
    case xIntegerOutputMode::Oct:
      return "%#o";
    case xIntegerOutputMode::Dec:
      break;
  }
  return "%d";
}

// Packs the current settings into the bits that xWriteValueMode hands down through a whole value.
// The test tool encoding wins over ASN.1, so at most one notation bit is set, and none means SDL.
// The integer mode, the array index and the default component settings are not part of the bits;
// the write functions read them from xWriter directly.
std::int32_t xWriterMode() {
  std::int32_t mode = 0;
  if (xWriter.testToolEncoding) mode |= xwmTestTool;
  else if (xWriter.notation == xValueNotation::ASN1) mode |= xwmASN1;
  // Address and DerefValue exclude each other, as both are values of the same setting. With
  // neither bit, a reference is expanded inside "new ( ... )".
  if (xWriter.refNotation == xRefNotation::Address) mode |= xwmRefAddress;
  if (xWriter.refNotation == xRefNotation::DerefValue) mode |= xwmRefNoNew;
  return mode;
}

// ===========================================================================
// Writer
// ===========================================================================

namespace {

enum class Notation { SDL, ASN1, TestTool };
// Decodes the notation bits of a mode. The test tool bit is tested first, so it also wins in a
// mode that a caller has built with both bits set.
Notation notationOf(std::int32_t mode) {
  if (mode & xwmTestTool) return Notation::TestTool;
  return (mode & xwmASN1) ? Notation::ASN1 : Notation::SDL;
}

// Top-level writes in progress (xWriteValue).
std::int32_t gWriteDepth = 0;
// Recursion depth of xWriteValueMode: a guard against running out of stack
// on very long chains of references; such a value is cut with "...".
std::int32_t gValueDepth = 0;
// Counts nested xWriteValueMode calls, not characters or elements: a linked list of references
// uses several levels per link, for instance one for the reference and one for the struct it leads
// to.
constexpr std::int32_t kMaxValueDepth = 2000;

// References already expanded in the current top-level write (or save):
// a null-terminated array.
const void **gRefList = nullptr;
// Entries in use, without the closing null. An entry's position plus one is the number written
// after "old".
std::int32_t gRefCount = 0;
// Allocated slots, the one for the closing null included.
std::int32_t gRefCapacity = 0;

// Returns the 1-based number of a reference, or 0 when it has not been expanded yet. The search is
// linear, so the cost of a write grows with the square of the number of distinct references.
std::int32_t findRef(const void *reference) {
  for (std::int32_t i = 0; i < gRefCount; ++i)
    if (gRefList[i] == reference) return i + 1;
  return 0;
}

// Appends without looking for duplicates, so the caller asks findRef first. The numbers given out
// stay valid because entries are only added at the end until xReleaseWriteRefs empties the list.
void addRef(const void *reference) {
  // The extra one keeps a slot for the closing null. With a capacity of 16 the list grows when the
  // sixteenth reference arrives: 15 + 1 >= 16 gives a new capacity of 32.
  if (gRefCount + 1 >= gRefCapacity) {
    const std::int32_t capacity = gRefCapacity == 0 ? 16 : gRefCapacity * 2;
    auto *list = static_cast<const void **>(xAlloc(sizeof(void *) * static_cast<std::size_t>(capacity)));
    if (gRefList) std::memcpy(list, gRefList, sizeof(void *) * static_cast<std::size_t>(gRefCount));
    // xFree takes the address of a pointer, so the old list goes through a local one and gRefList
    // is replaced only after its entries have been copied.
    void *old = gRefList;
    xFree(&old);
    gRefList = list;
    gRefCapacity = capacity;
  }
  gRefList[gRefCount++] = reference;
  gRefList[gRefCount] = nullptr;
}

// Length 0 makes xtbPut take the text up to its NUL. Code that passes a computed length must
// therefore keep a length of 0 away from xtbPut, as the guards on runs below do.
void put(xTextBuffer *out, const char *text) { xtbPut(out, text, 0); }

// The column of the state file's line at the end of the buffer while
// saving (-1 otherwise).
std::int32_t saveColumn(const xTextBuffer *out) {
  // The -1 is below any break column, so callers can compare the result without asking whether a
  // save is in progress.
  if (!xWriter.saveInProgress) return -1;
  const char *text = xtbText(out);
  const std::int32_t length = xtbLength(out);
  // Searches backwards from the end, so the cost depends on the length of the last line and not on
  // the whole buffer. For "ab\ncd" the newline is at 2 and the length is 5, which gives column 5 -
  // 2 - 1 = 2.
  const void *newline = length > 0 ? memrchr(text, '\n', static_cast<std::size_t>(length)) : nullptr;
  if (newline) return length - static_cast<std::int32_t>(static_cast<const char *>(newline) - text) - 1;
  // Without a newline the buffer still continues the line begun before it, whose column is in
  // xWriter.saveColumn.
  return xWriter.saveColumn + length;
}

// The ", " between elements; while saving, a line that has grown long is
// broken after the ",".
void putSeparator(xTextBuffer *out) {
  // The column is taken before the comma is written, so a line may run past the break column by
  // the last element and its comma. Outside a save the column is -1 and the separator is always ",
  // ".
  put(out, saveColumn(out) >= xSaveLineBreakColumn ? ",\n" : ", ");
}

// Breaks a text piece by piece while saving: `column` follows what is
// written; once a piece has made the line long, the piece is closed, "//"
// and a new line follow, and the next piece is opened.
struct PieceBreaker {
  // Used after the opening quote is in the buffer. The caller then calls breakIfFull before each
  // unit, writes the unit itself and reports its width through wrote; a unit is never split by the
  // breaker.
  xTextBuffer *out;
  // Found once at construction and then kept up to date by counting, which spares a search of the
  // buffer for every character. It stays -1 for the whole text when nothing is being saved.
  std::int32_t column;
  const char *close;  // closes a piece ("'", "'B", "'H")
  const char *open;   // opens the next one
  explicit PieceBreaker(xTextBuffer *o, const char *closing, const char *opening)
      : out(o), column(saveColumn(o)), close(closing), open(opening) {}
  // How many of n more characters fit the line (all of them when not
  // saving); 0 only when the line is full.
  std::int32_t room(std::int32_t n) const {
    // Outside a save there is no limit, so a whole run can be written in one call.
    if (column < 0) return n;
    const std::int32_t left = xSaveLineBreakColumn - column;
    return left <= 0 ? 0 : (n < left ? n : left);
  }
  // The -1 must not be counted up, or a long text would reach the break column although nothing is
  // being saved.
  void wrote(std::int32_t n) {
    if (column >= 0) column += n;
  }
  // Turns a full line such as 'abc into 'abc' // and goes on with a new quote on the next line. As
  // it runs before a unit is written, a text that ends exactly at the limit gets no empty piece
  // after it.
  void breakIfFull() {
    if (column < xSaveLineBreakColumn) return;
    put(out, close);
    put(out, " //\n");
    put(out, open);
    // The new line holds just the opening text, so counting restarts from its length and not from
    // 0.
    column = static_cast<std::int32_t>(std::strlen(open));
  }
};

// An address in the platform-independent form 0x<hex> (null is 0x0).
void putAddress(xTextBuffer *out, const void *address) {
  // Built from the integer value of the pointer, because the output of "%p" differs between C
  // libraries.
  xtbPutFormat(out, 20, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
}

// Hexadecimal and octal show the two's complement bits, so -1 becomes 0xffffffff. The "#" flag
// adds the prefix for nonzero values only: 0 is written as "0" in all three modes.
void writeInteger(xTextBuffer *out, std::int32_t value) {
  switch (xWriter.integerMode) {
    case xIntegerOutputMode::Hex:
      xtbPutFormat(out, 16, "%#x", static_cast<unsigned>(value));
      break;
    case xIntegerOutputMode::Oct:
      xtbPutFormat(out, 16, "%#o", static_cast<unsigned>(value));
      break;
    case xIntegerOutputMode::Dec:
      xtbPutFormat(out, 16, "%d", value);
      break;
  }
}

// SDL and test tool notation use four fixed decimals. ASN.1 writes an integer mantissa with a
// power of ten, taken from the digits of "%e", so it carries at most seven significant digits.
void writeReal(xTextBuffer *out, double value, Notation notation) {
  if (notation != Notation::ASN1) {
    xtbPutFormat(out, 124, "%.4f", value);
    return;
  }
  // Negative zero compares equal to 0.0 and is also written as "0".
  if (value == 0.0) {
    xtbPutChar(out, '0');
    return;
  }
  // Values without a mantissa and exponent have names of their own.
  if (std::isnan(value)) {
    put(out, "NOT-A-NUMBER");
    return;
  }
  if (std::isinf(value)) {
    put(out, value > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY");
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%e", value);
  const char *e = std::strchr(text, 'e');
  if (!e) return;
  // strtol accepts the sign and the leading zeros of an exponent such as "+03".
  const long exponent = std::strtol(e + 1, nullptr, 10);
  // Digits before the "e" without the point; trailing zeros dropped.
  char mantissa[64];
  std::size_t m = 0;
  std::int32_t fractionDigits = 0;
  bool afterPoint = false;
  for (const char *p = text; p < e; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    mantissa[m++] = *p;
    if (afterPoint) ++fractionDigits;
  }
  // Only zeros after the point are dropped, so the digit before it stays. For 1500.0 the text is
  // "1.500000e+03": the digits 1500000 with 6 fraction digits shrink to 15 with 1.
  while (fractionDigits > 0 && m > 0 && mantissa[m - 1] == '0') {
    --m;
    --fractionDigits;
  }
  mantissa[m] = '\0';
  // Leaving out the point multiplies the mantissa by ten for each remaining fraction digit, and
  // the exponent makes up for it. For 1500.0 that is mantissa 15 and exponent 3 - 1 = 2.
  xtbPutFormat(out, 80, "{mantissa %s, base 10, exponent %ld}", mantissa, exponent - fractionDigits);
}

// Four decimals, rounded half up on the magnitude.
void writeTime(xTextBuffer *out, xTime t) {
  // The whole value in nanoseconds: no overflow for any pair of parts.
  std::int64_t total = static_cast<std::int64_t>(t.s) * 1000000000 + t.ns;
  const bool negative = total < 0;
  // Rounding and splitting work on the magnitude, since "/" and "%" on a negative total would give
  // two negative parts and a second minus sign after the point.
  if (negative) total = -total;
  // Half of the last decimal kept: 0.0001 s is 100000 ns. For 1.23456 s the total 1234560000
  // becomes 1234610000, printed as "1.234610000" and cut to "1.2346".
  total += 50000;
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%09" PRId64, negative ? "-" : "", total / 1000000000,
                total % 1000000000);
  const std::size_t n = std::strlen(text);
  // Nine decimals were printed and the last five are cut off, which leaves four.
  if (n <= 32) xtbPut(out, text, static_cast<std::int32_t>(n - 5));
}

char quoteOf(Notation notation) { return notation == Notation::ASN1 ? '"' : '\''; }

// A character with a name is written as the bare name without quotes. Any other is quoted, and the
// quote character itself is doubled, so an apostrophe in SDL notation becomes four apostrophes.
void writeCharacter(xTextBuffer *out, unsigned char c, Notation notation) {
  if (const char *name = xCharacterName(c)) {
    put(out, name);
    return;
  }
  const char q = quoteOf(notation);
  xtbPutChar(out, q);
  if (static_cast<char>(c) == q) xtbPutChar(out, q);
  xtbPutChar(out, static_cast<char>(c));
  xtbPutChar(out, q);
}

// The characters of a text while saving (its opening quote written, its
// closing one to come): as writeChars writes them, in pieces that keep
// the line short; a piece ends only between a character and the next
// (never inside a quoted name or a doubled quote).
void writeCharsInPieces(xTextBuffer *out, const char *chars, char q) {
  // Closing and opening text are the same one-character string here, so a broken text reads as
  // quoted pieces joined by "//".
  const char quote[2] = {q, 0};
  PieceBreaker pieces(out, quote, quote);
  const bool multibyte = MB_CUR_MAX > 1;
  const char *end = chars + std::strlen(chars);
  for (const char *p = chars; p < end;) {
    pieces.breakIfFull();
    const auto c = static_cast<unsigned char>(*p);
    // The number of input bytes taken in this round, which can differ from the width written: a
    // name or a doubled quote takes one byte but writes more.
    std::int32_t n = 1;
    if (c >= 0x80 && multibyte) {
      std::mbstate_t state{};
      const std::size_t k = std::mbrlen(p, static_cast<std::size_t>(end - p), &state);
      // mbrlen reports an invalid or incomplete character as a huge value, which fails the second
      // test, so such a byte is handled on its own. A complete character is written whole, because
      // a break inside it would spoil both pieces.
      if (k >= 2 && k <= static_cast<std::size_t>(end - p)) n = static_cast<std::int32_t>(k);
    }
    const char *name = n == 1 ? xCharacterName(c) : nullptr;
    if (name) {
      // Closes the quote, writes the name and opens the quote again; the 2 added to the width
      // below stands for these two quotes.
      xtbPutChar(out, q);
      put(out, name);
      xtbPutChar(out, q);
      pieces.wrote(static_cast<std::int32_t>(std::strlen(name)) + 2);
    } else if (n == 1 && *p == q) {
      xtbPutChar(out, q);
      xtbPutChar(out, q);
      pieces.wrote(2);
    } else if (n > 1) {
      xtbPut(out, p, n);
      pieces.wrote(n);
    } else {
      // A run of plain characters, as much of it as the line takes.
      const char *run = p;
      auto plain = [q](char x) {
        return static_cast<unsigned char>(x) < 0x80 && x != q && !xCharacterName(static_cast<unsigned char>(x));
      };
      while (run < end && plain(*run)) ++run;
      // The run is empty when the current byte is 0x80 or above and is not part of a valid
      // multibyte character. Taking one byte keeps the loop moving.
      if (run == p) run = p + 1;  // a byte of a broken multibyte character
      n = pieces.room(static_cast<std::int32_t>(run - p));
      // Guarantees progress, and keeps the length 0, which has a meaning of its own, away from
      // xtbPut.
      if (n == 0) n = 1;
      xtbPut(out, p, n);
      pieces.wrote(n);
    }
    p += n;
  }
}

// A character string given by its characters (after the marker of a
// Charstring); runs of plain characters are appended in one piece.
void writeChars(xTextBuffer *out, const char *chars, Notation notation) {
  const char q = quoteOf(notation);
  xtbPutChar(out, q);
  // A null text skips this branch and the next one, and gives just the two quotes.
  if (chars && xWriter.saveInProgress) {
    writeCharsInPieces(out, chars, q);
    xtbPutChar(out, q);
    return;
  }
  if (chars) {
    const bool multibyte = MB_CUR_MAX > 1;
    // Start of the characters that are scanned but not yet written. They are flushed when a name
    // or a quote interrupts them, and once more at the end.
    const char *run = chars;
    const char *end = chars + std::strlen(chars);
    const char *p = chars;
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c >= 0x80 && multibyte) {
        std::mbstate_t state{};
        const std::size_t n = std::mbrlen(p, static_cast<std::size_t>(end - p), &state);
        // The error results of mbrlen are huge and fail the second test. Such a byte then goes
        // through the lookup below like a single character.
        if (n >= 2 && n <= static_cast<std::size_t>(end - p)) {
          p += n;
          continue;
        }
      }
      const char *name = xCharacterName(c);
      if (!name && *p != q) {
        ++p;
        continue;
      }
      // An empty run, as between two adjacent named characters, must be skipped, since xtbPut
      // would take length 0 as the whole rest of the text.
      if (p > run) xtbPut(out, run, static_cast<std::int32_t>(p - run));
      if (name) {
        xtbPutChar(out, q);
        put(out, name);
        xtbPutChar(out, q);
      } else {
        xtbPutChar(out, q);
        xtbPutChar(out, q);
      }
      run = ++p;
    }
    if (p > run) xtbPut(out, run, static_cast<std::int32_t>(p - run));
  }
  xtbPutChar(out, q);
}

// Upper case, high half first: the byte 0x3F becomes "3F". It adds neither quotes nor line breaks;
// those are up to the caller.
void writeHexBytes(xTextBuffer *out, const unsigned char *bytes, std::int32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::int32_t i = 0; i < n; ++i) {
    xtbPutChar(out, digits[bytes[i] >> 4]);
    xtbPutChar(out, digits[bytes[i] & 15]);
  }
}

// A discrete value (element of a powerset, array index, union tag) written
// with its descriptor.
void writeDiscrete(xTextBuffer *out, const xTypeDescriptor *type, std::int32_t value, std::int32_t mode) {
  // Resolved just to learn the storage size. The original type goes to xWriteValueMode, so that a
  // write function on the syntype is still found.
  const xTypeDescriptor *r = xResolveType(type);
  const std::int32_t size = r ? r->valueSize : 0;
  // Without a descriptor, or with a size that is not that of a tag, the plain decimal number is
  // written instead.
  if (!type || (size != 1 && size != 2 && size != 4)) {
    xtbPutFormat(out, 16, "%d", value);
    return;
  }
  // Aligned and zeroed, because the value is read back through pointers to wider types, such as
  // int32 for a Boolean.
  alignas(8) unsigned char storage[8] = {};
  xSetTag(storage, size, value);
  xWriteValueMode(out, storage, type, mode);
}

// Opening and closing texts that depend on the notation.
struct Brackets {
  const char *sdl;
  const char *asn1;
  const char *testTool;
  const char *of(Notation n) const { return n == Notation::SDL ? sdl : n == Notation::ASN1 ? asn1 : testTool; }
};

void writeList(xTextBuffer *out, const xListValue *list, const xListDescriptor *d, std::int32_t mode,
               const char *open, const char *close) {
  put(out, open);
  bool first = true;
  // Each element lies inside its node, elementOffset bytes from the start of the node. An empty
  // list gives the opening and closing texts alone.
  for (const xListNode *node = list->first; node; node = node->next) {
    if (!first) put(out, ", ");
    first = false;
    xWriteValueMode(out, reinterpret_cast<const unsigned char *>(node) + d->elementOffset, d->element, mode);
  }
  put(out, close);
}

void writeBag(xTextBuffer *out, const xListValue *list, const xListDescriptor *d, std::int32_t mode,
              Notation notation) {
  put(out, notation == Notation::TestTool ? "[ " : "{ ");
  bool first = true;
  for (const xListNode *node = list->first; node; node = node->next) {
    // The multiplicity directly follows the node header, ahead of the element.
    std::int32_t multiplicity;
    std::memcpy(&multiplicity, reinterpret_cast<const unsigned char *>(node) + sizeof(xListNode),
                sizeof multiplicity);
    const void *element = reinterpret_cast<const unsigned char *>(node) + d->elementOffset;
    // SDL writes an element once with its count, the other notations repeat it. The value 5 held
    // three times is "{ 5:3 }" in SDL, "{ 5, 5, 5 }" in ASN.1 and "[ 5, 5, 5 ]" for the test tool.
    // A count below 1 is treated as 1.
    const std::int32_t times = notation == Notation::SDL || multiplicity < 1 ? 1 : multiplicity;
    for (std::int32_t i = 0; i < times; ++i) {
      if (!first) put(out, ", ");
      first = false;
      xWriteValueMode(out, element, d->element, mode);
    }
    if (notation == Notation::SDL && multiplicity >= 2) xtbPutFormat(out, 16, ":%d", multiplicity);
  }
  put(out, notation == Notation::TestTool ? " ]" : " }");
}

// Elements are read as int32 and printed in decimal, whatever the integer output mode or the
// element descriptor says. ASN.1 separates them by spaces, as in "{ 1 2 3 }", and the other
// notations by commas.
void writeObjectIdentifier(xTextBuffer *out, const xListValue *list, const xListDescriptor *d,
                           Notation notation) {
  const bool asn1 = notation == Notation::ASN1;
  put(out, asn1 ? "{ " : "(. ");
  bool first = true;
  for (const xListNode *node = list->first; node; node = node->next) {
    if (!first) put(out, asn1 ? " " : ", ");
    first = false;
    std::int32_t element;
    std::memcpy(&element, reinterpret_cast<const unsigned char *>(node) + d->elementOffset, sizeof element);
    xtbPutFormat(out, 16, "%d", element);
  }
  put(out, asn1 ? " }" : " .)");
}

void writePowerSet(xTextBuffer *out, const void *value, const xPowerSetDescriptor *d, std::int32_t mode) {
  put(out, "[ ");
  const auto *words = static_cast<const unsigned char *>(value);
  const xTypeDescriptor *element = xResolveType(d->element);
  bool first = true;
  for (std::int32_t i = 0; i < d->bitCount; ++i) {
    std::uint32_t word;
    // Bit i stands for the value lowest + i and lies in 32-bit word i / 32. With lowest 10, bit 1
    // of the second word is i = 33 and gives the element 43.
    std::memcpy(&word, words + 4 * (i / 32), sizeof word);
    if (!(word & (1u << (i % 32)))) continue;
    if (!first) put(out, ", ");
    first = false;
    writeDiscrete(out, element, d->lowest + i, mode);
  }
  put(out, " ]");
}

// Elements of an Array, Carray or ComBuf, count of them from base.
void writeArrayElements(xTextBuffer *out, const unsigned char *base, std::int32_t count, const xArrayDescriptor *d,
                        std::int32_t mode, Notation notation) {
  const bool asn1 = notation == Notation::ASN1;
  put(out, asn1 ? "{ " : "(: ");
  const std::int32_t size = d->element ? d->element->valueSize : 0;
  // The shortcut applies only where its output equals that of the general loop: the element has no
  // ops, no index is shown, and the notation is SDL, which writes an octet as two bare digits.
  if (d->element && d->element->sortClass == scOctet && !d->element->ops && !xWriter.arrayWithIndex &&
      notation == Notation::SDL) {
    // Octet arrays (digests, buffers) are long and common in traces: their
    // elements are written here directly, as the Octet case would.
    static const char digits[] = "0123456789ABCDEF";
    // The separator and the digits form one block of four characters, so that an element costs one
    // append. The first element skips the separator by starting at text + 2.
    char text[4] = {',', ' ', 0, 0};
    const bool saving = xWriter.saveInProgress;
    for (std::int32_t i = 0; i < count; ++i) {
      text[2] = digits[base[i] >> 4];
      text[3] = digits[base[i] & 15];
      if (i == 0) {
        xtbPut(out, text + 2, 2);
      } else if (saving) {
        // A save may need a line break after the comma, so the fixed ", " of the block cannot be
        // used.
        putSeparator(out);
        xtbPut(out, text + 2, 2);
      } else {
        xtbPut(out, text, 4);
      }
    }
    put(out, " :)");
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) putSeparator(out);
    if (xWriter.arrayWithIndex) {
      // The index counts from the lowest value of the index sort: with lowest 1, two elements are
      // written as "(: 1: 5, 2: 7 :)".
      writeDiscrete(out, d->index, d->lowest + i, mode);
      put(out, ": ");
    }
    xWriteValueMode(out, base + static_cast<std::int64_t>(i) * size, d->element, mode);
  }
  put(out, asn1 ? " }" : " :)");
}

// The value starts with a pointer to the list of explicitly stored index and element pairs; the
// element for all other indexes lies at othersOffset. An example is "(: (others:0), (3:7) :)".
void writeGArray(xTextBuffer *out, const void *value, const xGArrayDescriptor *d, std::int32_t mode,
                 Notation notation) {
  const bool asn1 = notation == Notation::ASN1;
  put(out, asn1 ? "{ " : "(: ");
  put(out, "(others:");
  xWriteValueMode(out, static_cast<const unsigned char *>(value) + d->othersOffset, d->element, mode);
  put(out, ")");
  xListNode *first;
  std::memcpy(&first, value, sizeof first);
  for (const xListNode *node = first; node; node = node->next) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(node);
    put(out, ", (");
    xWriteValueMode(out, bytes + d->indexOffset, d->index, mode);
    put(out, ":");
    xWriteValueMode(out, bytes + d->elementOffset, d->element, mode);
    put(out, ")");
  }
  put(out, asn1 ? " }" : " :)");
}

// An absent component leaves an empty place in SDL and test tool notation, so that positions still
// identify components: "(. 1, , 3 .)". ASN.1 names its components and leaves absent ones out: "{ a
// 1, c 3 }".
void writeStruct(xTextBuffer *out, const void *value, const xStructDescriptor *d, std::int32_t mode,
                 Notation notation) {
  const bool asn1 = notation == Notation::ASN1;
  const auto *bytes = static_cast<const unsigned char *>(value);
  put(out, asn1 ? "{ " : "(. ");
  bool firstWritten = true;
  for (std::int32_t i = 0; i < d->componentCount; ++i) {
    const xComponentInfo &c = d->components[i];
    // A bit field has no address, so its offset is -1 and its value comes from the accessor in
    // extra. It has no presence check and is always written.
    bool bitField = c.offset == -1;
    bool written = true;
    // A component with extra information is optional or has a default. Printing of defaults is
    // tested first and overrides the presence flag; otherwise the flag decides, and without a flag
    // the component is left out.
    if (!bitField && c.extra) {
      if (c.extra->defaultValue && xWriter.printDefaultComponents) {
        written = true;
      } else if (c.extra->presentOffset != 0) {
        std::int32_t present;
        std::memcpy(&present, bytes + c.extra->presentOffset, sizeof present);
        written = present != 0;
      } else {
        written = false;
      }
    }
    if (asn1) {
      if (!written) continue;
      if (!firstWritten) put(out, ", ");
      put(out, c.name);
      xtbPutChar(out, ' ');
    } else if (i > 0) {
      put(out, ", ");
    }
    // Matters only for ASN.1, where the comma depends on whether a component was written before
    // and not on the position.
    firstWritten = false;
    if (!written) continue;
    if (bitField) {
      const std::int32_t v = c.extra && c.extra->getFn ? c.extra->getFn(value) : 0;
      xtbPutFormat(out, 16, "%d", v);
    } else {
      xWriteValueMode(out, bytes + c.offset, c.type, mode);
    }
  }
  put(out, asn1 ? " }" : " .)");
}

void writeUnion(xTextBuffer *out, const void *value, const xUnionDescriptor *d, std::int32_t mode,
                Notation notation) {
  const bool choice = d->sortClass == scChoice;
  // A union in SDL reads "(. tag, value .)" and in ASN.1 "tag : value"; a choice reads "name :
  // value" without brackets in every notation.
  const bool bracketed = !choice && notation != Notation::ASN1;
  const std::int32_t tag = xGetTag(value, d->tagSize);
  // Must be checked before the tag is used as an index into alternatives. With tag 7 out of range
  // and no tag descriptor, a union in SDL gives "(. 7BADTAG .)".
  const bool valid = tag >= 0 && tag < d->alternativeCount;
  if (bracketed) put(out, "(. ");
  if (d->tagDescriptor) writeDiscrete(out, d->tagDescriptor, tag, mode);
  else if (choice && valid && d->alternatives[tag].name) put(out, d->alternatives[tag].name);
  else xtbPutFormat(out, 16, "%d", tag);
  if (!valid) {
    put(out, "BADTAG");
  } else {
    put(out, choice || notation == Notation::ASN1 ? " : " : ", ");
    xWriteValueMode(out, static_cast<const unsigned char *>(value) + d->valueOffset, d->alternatives[tag].type,
                    mode);
  }
  if (bracketed) put(out, " .)");
}

void writeReference(xTextBuffer *out, const void *value, const xRefDescriptor *d, std::int32_t mode) {
  const void *reference;
  std::memcpy(&reference, value, sizeof reference);
  // Comes before all other tests: in this mode nothing is followed or recorded, and null is
  // written as 0x0 and not as "Null".
  if (mode & xwmRefAddress) {
    putAddress(out, reference);
    return;
  }
  if (!reference) {
    put(out, "Null");
    return;
  }
  if (const std::int32_t n = findRef(reference)) {
    xtbPutFormat(out, 24, "old %d", n);
    return;
  }
  // The encoder of the save may write the reference in its own way and return true. The reference
  // then gets no number here, so later meetings ask the encoder again.
  if (xWriter.saveInProgress && xWriter.saveRefEncoder && xWriter.saveRefEncoder(out, reference, d->referenced))
    return;
  // Must come before the recursion: a value that leads back to itself then finds its own entry. A
  // struct holding 5 and a reference to itself is written as "new ( (. 5, old 1 .) )".
  addRef(reference);
  if (!(mode & xwmRefNoNew)) put(out, "new ( ");
  xWriteValueMode(out, reference, d->referenced, mode);
  if (!(mode & xwmRefNoNew)) put(out, " )");
}

// Two lower case digits per byte in memory order, so the text for the same number depends on the
// byte order of the machine.
void writeRawBytes(xTextBuffer *out, const void *value, std::int32_t size) {
  put(out, "HEX(");
  const auto *bytes = static_cast<const unsigned char *>(value);
  for (std::int32_t i = 0; i < size; ++i) xtbPutFormat(out, 2, "%02x", bytes[i]);
  put(out, ")");
}

// ---------------------------------------------------------------------------
// The values of each class, as the class dispatch below calls them
// ---------------------------------------------------------------------------

void writeBoolean(xTextBuffer *out, const void *v, Notation notation) {
  const bool b = *static_cast<const std::int32_t *>(v) != 0;
  const bool asn1 = notation == Notation::ASN1;
  put(out, asn1 ? (b ? "TRUE" : "FALSE") : (b ? "true" : "false"));
}

// Charstring and the ASN.1 string sorts; for the test tool the restricted
// string sorts carry a class letter after the text.
void writeCharstring(xTextBuffer *out, const void *v, const xTypeDescriptor *d, Notation notation) {
  const char *text = *static_cast<const char *const *>(v);
  // The first character is a marker and not part of the text, so it is skipped. A null Charstring
  // has no marker and is written as an empty text.
  writeChars(out, text ? text + 1 : nullptr, notation);
  if (notation != Notation::TestTool) return;
  if (d->sortClass == scNumericString) xtbPutChar(out, 'N');
  if (d->sortClass == scPrintableString) xtbPutChar(out, 'P');
  if (d->sortClass == scVisibleString) xtbPutChar(out, 'V');
}

void writeBit(xTextBuffer *out, const void *v, Notation notation) {
  // Any nonzero byte counts as 1.
  const bool one = *static_cast<const unsigned char *>(v) != 0;
  put(out, notation == Notation::SDL ? (one ? "1" : "0") : (one ? "'1'B" : "'0'B"));
}

void writeBitString(xTextBuffer *out, const void *v) {
  const auto *s = static_cast<const SDL_Bit_String *>(v);
  xtbPutChar(out, '\'');
  // Each piece is closed with 'B, so every piece of a broken string is a complete bit string of
  // its own.
  PieceBreaker pieces(out, "'B", "'");
  if (s->bits)
    for (std::int32_t i = 0; i < s->length; ++i) {
      pieces.breakIfFull();
      // One byte of storage holds one bit, so length counts bytes as well as bits. A null pointer
      // gives the empty string ''B.
      xtbPutChar(out, s->bits[i] ? '1' : '0');
      pieces.wrote(1);
    }
  put(out, "'B");
}

void writeOctet(xTextBuffer *out, const void *v, Notation notation) {
  const auto *o = static_cast<const unsigned char *>(v);
  if (notation != Notation::SDL) xtbPutChar(out, '\'');
  writeHexBytes(out, o, 1);
  // SDL writes the bare digits, ASN.1 adds 'H and the test tool 'O: 3F, '3F'H and '3F'O.
  if (notation != Notation::SDL) put(out, notation == Notation::TestTool ? "'O" : "'H");
}

void writeOctetString(xTextBuffer *out, const void *v, Notation notation) {
  const auto *s = static_cast<const SDL_Octet_String *>(v);
  const char *close = notation == Notation::TestTool ? "'O" : "'H";
  xtbPutChar(out, '\'');
  PieceBreaker pieces(out, close, "'");
  for (std::int32_t i = 0; s->bits && i < s->length;) {
    pieces.breakIfFull();
    // As many octets as the line takes (two digits each).
    std::int32_t n = pieces.room(2 * (s->length - i)) / 2;
    if (n == 0) n = 1;
    writeHexBytes(out, s->bits + i, n);
    pieces.wrote(2 * n);
    i += n;
  }
  put(out, close);
}

// The sort has the single legal value 0; anything else is reported in the text instead of being
// passed off as Null.
void writeNull(xTextBuffer *out, const void *v, Notation notation) {
  const bool legal = *static_cast<const std::int32_t *>(v) == 0;
  const bool asn1 = notation == Notation::ASN1;
  put(out, legal ? (asn1 ? "NULL" : "Null") : (asn1 ? "Illegal NULL value" : "Illegal Null value"));
}

// The C integer sorts, read from their own sizes; they ignore the integer
// output mode.
void writeShortInt(xTextBuffer *out, const void *v) {
  // Copied out bytewise, so the value needs no particular alignment. The other C integer sorts
  // below do the same.
  std::int16_t x;
  std::memcpy(&x, v, sizeof x);
  xtbPutFormat(out, 6, "%hd", x);
}

void writeLongInt(xTextBuffer *out, const void *v) {
  std::int32_t x;
  std::memcpy(&x, v, sizeof x);
  // The sort is held in 32 bits here; the cast just matches the "%ld" format where long is wider.
  xtbPutFormat(out, 16, "%ld", static_cast<long>(x));
}

void writeUnsignedShortInt(xTextBuffer *out, const void *v) {
  std::uint16_t x;
  std::memcpy(&x, v, sizeof x);
  xtbPutFormat(out, 6, "%hu", x);
}

void writeUnsignedInt(xTextBuffer *out, const void *v) {
  std::uint32_t x;
  std::memcpy(&x, v, sizeof x);
  xtbPutFormat(out, 16, "%" PRIu32, x);
}

void writeVoidstar(xTextBuffer *out, const void *v) {
  const void *address;
  std::memcpy(&address, v, sizeof address);
  putAddress(out, address);
}

void writeEnum(xTextBuffer *out, const void *v, const xEnumDescriptor *e) {
  // Literals are searched by their value and not indexed by it, since values may have gaps. The
  // first match wins if two literals share a value.
  const std::int32_t x = xGetTag(v, e->valueSize);
  for (std::int32_t i = 0; i < e->literalCount; ++i)
    if (e->literals[i].value == x) {
      put(out, e->literals[i].name);
      return;
    }
  put(out, "Enumeration type out of range");
}

// One table for both string sorts, so that String and LString values look alike.
constexpr Brackets kStringOpen{"(. ", "{ ", "(: "}, kStringClose{" .)", " }", " :)"};

void writeString(xTextBuffer *out, const void *v, const xListDescriptor *d, std::int32_t mode, Notation notation) {
  writeList(out, static_cast<const xListValue *>(v), d, mode, kStringOpen.of(notation), kStringClose.of(notation));
}

// A string of bounded length: the length, then the elements in place.
void writeLString(xTextBuffer *out, const void *v, const xLStringDescriptor *l, std::int32_t mode,
                  Notation notation) {
  std::int32_t length;
  std::memcpy(&length, v, sizeof length);
  // Keeps a length that is too large from leading the loop past the last slot. A negative length
  // writes no elements.
  if (length > l->maxLength) length = l->maxLength;
  const std::int32_t size = l->element ? l->element->valueSize : 0;
  const auto *slots = static_cast<const unsigned char *>(v) + l->elementsOffset;
  put(out, kStringOpen.of(notation));
  for (std::int32_t i = 0; i < length; ++i) {
    if (i > 0) put(out, ", ");
    xWriteValueMode(out, slots + static_cast<std::int64_t>(i) * size, l->element, mode);
  }
  put(out, kStringClose.of(notation));
}

// A communication buffer: a pointer to a block holding a count and then the
// elements; the batch MSC log shows only the first three.
void writeComBuf(xTextBuffer *out, const void *v, const xArrayDescriptor *a, std::int32_t mode, Notation notation) {
  const unsigned char *block;
  std::memcpy(&block, v, sizeof block);
  if (!block) {
    put(out, "NULL");
    return;
  }
  // The number of elements comes from the descriptor; the count at the start of the block is only
  // stepped over.
  const std::int32_t count = xWriter.batchMscLog && a->length > 3 ? 3 : a->length;
  writeArrayElements(out, block + sizeof(std::int32_t), count, a, mode, notation);
}

// The descriptor must already be resolved, as the class selects the concrete descriptor type it is
// cast to. A new class needs its case here, or its values are written as raw bytes.
void writeByClass(xTextBuffer *out, const void *v, const xTypeDescriptor *d, std::int32_t mode) {
  const Notation notation = notationOf(mode);
  // These two casts are made before the class is known, so the results may be used only in the
  // cases of list and array classes.
  const auto *list = static_cast<const xListDescriptor *>(d);
  const auto *array = static_cast<const xArrayDescriptor *>(d);
  switch (d->sortClass) {
    case scInteger:
    case scNatural: writeInteger(out, *static_cast<const std::int32_t *>(v)); break;
    case scReal: writeReal(out, *static_cast<const double *>(v), notation); break;
    case scFloat: writeReal(out, static_cast<double>(*static_cast<const float *>(v)), notation); break;
    case scBoolean: writeBoolean(out, v, notation); break;
    case scCharacter: writeCharacter(out, *static_cast<const unsigned char *>(v), notation); break;
    case scTime:
    case scDuration: writeTime(out, *static_cast<const xTime *>(v)); break;
    case scPId: xWritePId(out, *static_cast<const xPId *>(v)); break;
    case scCharstring:
    case scIA5String:
    case scNumericString:
    case scPrintableString:
    case scVisibleString: writeCharstring(out, v, d, notation); break;
    // A plain C string, without the flag character of a Charstring.
    case scCharstar: writeChars(out, *static_cast<const char *const *>(v), notation); break;
    case scBit: writeBit(out, v, notation); break;
    case scBitString: writeBitString(out, v); break;
    case scOctet: writeOctet(out, v, notation); break;
    case scOctetString: writeOctetString(out, v, notation); break;
    case scNull: writeNull(out, v, notation); break;
    case scObjectIdentifier: writeObjectIdentifier(out, static_cast<const xListValue *>(v), list, notation); break;
    case scShortInt: writeShortInt(out, v); break;
    case scLongInt: writeLongInt(out, v); break;
    case scUnsignedShortInt: writeUnsignedShortInt(out, v); break;
    case scUnsignedInt:
    case scUnsignedLongInt: writeUnsignedInt(out, v); break;
    case scVoidstar:
    case scVoidstarstar: writeVoidstar(out, v); break;
    // The present-field of a CHOICE is an enumeration of its alternatives.
    case scEnum:
    case scChoicePresent: writeEnum(out, v, static_cast<const xEnumDescriptor *>(d)); break;
    case scStruct: writeStruct(out, v, static_cast<const xStructDescriptor *>(d), mode, notation); break;
    case scUnion:
    case scChoice: writeUnion(out, v, static_cast<const xUnionDescriptor *>(d), mode, notation); break;
    case scPowerSet: writePowerSet(out, v, static_cast<const xPowerSetDescriptor *>(d), mode); break;
    case scString: writeString(out, v, list, mode, notation); break;
    case scGPowerSet: writeList(out, static_cast<const xListValue *>(v), list, mode, "[ ", " ]"); break;
    case scBag: writeBag(out, static_cast<const xListValue *>(v), list, mode, notation); break;
    case scLString: writeLString(out, v, static_cast<const xLStringDescriptor *>(d), mode, notation); break;
    case scArray:
    case scCarray:
      writeArrayElements(out, static_cast<const unsigned char *>(v), array->length, array, mode, notation);
      break;
    case scComBuf: writeComBuf(out, v, array, mode, notation); break;
    case scGArray: writeGArray(out, v, static_cast<const xGArrayDescriptor *>(d), mode, notation); break;
    case scOwn:
    case scOref:
    case scRef: writeReference(out, v, static_cast<const xRefDescriptor *>(d), mode); break;
    case scEmptyType: put(out, notation == Notation::ASN1 ? "{ }" : "(. .)"); break;
    // A sort without a class of its own: its bytes.
    default: writeRawBytes(out, v, d->valueSize); break;
  }
}

}  // namespace

// The recursive entry, also used for every component and element. It neither ends the text nor
// releases the reference list, which xWriteValue does, so a direct caller has to take care of
// both.
void xWriteValueMode(xTextBuffer *buffer, const void *value, const xTypeDescriptor *type, std::int32_t mode) {
  if (!buffer || !value || !type) return;
  // A user write function anywhere on the syntype chain takes over.
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::write, &ops);
  if (ops) {
    // The function gets only the buffer and the value, not the mode. If it writes parts through
    // xWriteValue, their mode is made anew from the settings.
    ops->write(buffer, value);
    return;
  }
  if (!d) return;
  if (gValueDepth >= kMaxValueDepth) {
    xtbPut(buffer, "...", 3);
    return;
  }
  ++gValueDepth;
  writeByClass(buffer, value, d, mode);
  --gValueDepth;
}

void xWriteValue(xTextBuffer *buffer, const void *value, const xTypeDescriptor *type) {
  if (!buffer) return;
  // Nesting arises when a user write function calls xWriteValue again; the limit ends a function
  // that keeps calling itself this way.
  if (gWriteDepth >= xWriteNestingLimit) {
    xtbPut(buffer, "...", 3);
  } else {
    ++gWriteDepth;
    xWriteValueMode(buffer, value, type, xWriterMode());
    --gWriteDepth;
    // Only the outermost write empties the list, so "old" numbers hold across nested writes.
    // During a save they hold across all values written, and the list stays until
    // xReleaseWriteRefs is called.
    if (gWriteDepth == 0 && !xWriter.saveInProgress) xReleaseWriteRefs();
  }
  xtbTerminate(buffer);
}

namespace {
xTextBuffer *gPrintBuffer = nullptr;
bool gPrinting = false;
constexpr std::int32_t kPrintBufferCapacity = 1000;
// A buffer whose text has grown past this length is released after printing, so that one huge
// value does not keep its memory for later prints.
constexpr std::int32_t kPrintBufferKeepLimit = 5000;

// One buffer per nesting level of xValueText, made at first use and kept for later calls.
xTextBuffer *gTextBuffers[xWriteNestingLimit] = {};
std::int32_t gTextDepth = 0;
constexpr std::int32_t kTextBufferCapacity = 2000;
}  // namespace

void xPrintValue(const void *value, const xTypeDescriptor *type) {
  if (gPrinting) {
    // Called again from inside a write: the shared buffer is in use.
    xTextBuffer *own = xtbNew(kPrintBufferCapacity);
    xWriteValue(own, value, type);
    xHooks.print(xtbText(own));
    xtbFree(&own);
    return;
  }
  if (!gPrintBuffer) gPrintBuffer = xtbNew(kPrintBufferCapacity);
  xtbClear(gPrintBuffer);
  // Marks the shared buffer as busy. A user write function that prints a value meanwhile gets a
  // buffer of its own, and the half-written text is not cleared.
  gPrinting = true;
  xWriteValue(gPrintBuffer, value, type);
  gPrinting = false;
  xHooks.print(xtbText(gPrintBuffer));
  if (xtbLength(gPrintBuffer) > kPrintBufferKeepLimit) xtbFree(&gPrintBuffer);
}

// The text belongs to this function and lasts until the next call at the same nesting level, so
// two results used together must be copied first. A null sort gives an empty text.
const char *xValueText(const void *value, const xSortNode *sort) {
  if (gTextDepth >= xWriteNestingLimit) return "...";
  xTextBuffer *&buffer = gTextBuffers[gTextDepth];
  if (!buffer) buffer = xtbNew(kTextBufferCapacity);
  xtbClear(buffer);
  // Raised during the write, so that a nested call takes the next buffer instead of clearing this
  // one.
  ++gTextDepth;
  xWriteValue(buffer, value, sort ? sort->typeDescriptor : nullptr);
  --gTextDepth;
  return xtbText(buffer);
}

void xWritePId(xTextBuffer *buffer, xPId pid) {
  if (!buffer) return;
  if (xWriter.rawPId) {
    // The whole address, so that the reader gets the same record back.
    xtbPutFormat(buffer, 40, "%d %" PRIuPTR, pid.node, reinterpret_cast<std::uintptr_t>(pid.record));
    return;
  }
  char text[512];
  // Leaves an empty text if the hook writes nothing.
  text[0] = '\0';
  xHooks.pidText(pid, text, sizeof text);
  put(buffer, text);
}

// Starts the numbering again at 1. Calling it in the middle of a write would lose the record of
// expanded references, and a cycle would then be followed once more.
void xReleaseWriteRefs() {
  void *list = gRefList;
  xFree(&list);
  gRefList = nullptr;
  gRefCount = 0;
  gRefCapacity = 0;
}

// Number of references expanded since the last release; it is also the highest "old" number that
// can occur at this point.
std::int32_t xWriteRefCount() { return gRefCount; }
