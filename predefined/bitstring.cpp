/*
 * Builds bit strings and octet strings in one shared struct that holds one byte per element: a 0
 * or 1 for each bit, or a whole octet. Length therefore counts bits in one use and octets in the
 * other, and the conversions at the end move between the two layouts. Operators that return a
 * string measure operands with bytesOf, fill new storage from newBits and release the operands
 * last, because their bytes are read until then. Errors are reported and the function carries on
 * to its release step, so it has a single way out. xBitStringModify differs: it returns an address
 * inside the variable and releases nothing.
 */
#include "predefined/bitstring.h"

#include <cstdint>
#include <cstring>

#include "kernel/alloc.h"
#include "kernel/report.h"
#include "predefined/charstring.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

namespace {

constexpr const char *kIndexOutOfBounds = "Index out of bounds.";
constexpr const char *kLengthZero = "Bit_String length is zero.";

// Number of bytes a value really has (a negative length or missing bytes
// count as none).
std::int32_t bytesOf(const SDL_Bit_String &b) { return b.length > 0 && b.bits ? b.length : 0; }

// A new temporary of n zero bytes.
SDL_Bit_String newBits(std::int32_t n) {
  SDL_Bit_String r{0, 0, nullptr};
  if (n > 0) {
    r.length = n;
    r.bits = static_cast<unsigned char *>(xAlloc(static_cast<std::size_t>(n)));
  }
  return r;
}

// Releases both operands of a two-operand operator; one temporary given
// twice is released once.
void releaseBoth(SDL_Bit_String &a, SDL_Bit_String &b) {
  // Compared before the first release, since the pointers can't be relied on once the storage is
  // freed.
  const bool shared = a.bits && a.bits == b.bits;
  xBitStringRelease(a);
  if (!shared) xBitStringRelease(b);
}

// Gives the caller's store a valid place to land when there is no element to point at. Nothing
// here reads it back.
unsigned char gScratch[1];

// Applies op to the positions both operands have and fills the rest of the longer length with
// beyond, whatever the longer operand holds there. With 1100 and 10, And gives 1000 and Xor gives
// 0111. Any nonzero byte counts as a set bit.
template <typename Op>
SDL_Bit_String combine(SDL_Bit_String a, SDL_Bit_String b, Op op, unsigned char beyond) {
  const std::int32_t la = bytesOf(a), lb = bytesOf(b);
  const std::int32_t common = la < lb ? la : lb;
  SDL_Bit_String r = newBits(la > lb ? la : lb);
  for (std::int32_t i = 0; i < r.length; ++i)
    r.bits[i] = i < common ? static_cast<unsigned char>(op(a.bits[i] != 0, b.bits[i] != 0) ? 1 : 0) : beyond;
  releaseBoth(a, b);
  return r;
}

// Sets bit k (from the most significant bit of byte 0) of an octet array.
void setOctetBit(unsigned char *octets, std::int32_t k) {
  // Bit 10 lands in byte 1 with mask 0x80 >> 2 = 0x20. Bits are only ever set, so the array must
  // start out zeroed, as newBits delivers it.
  octets[k / 8] = static_cast<unsigned char>(octets[k / 8] | (0x80u >> (k % 8)));
}

}  // namespace

void xBitStringRelease(SDL_Bit_String &b) {
  // Operators receive the struct by value, so a caller's own copy of a temporary keeps the old
  // pointer after this and must not be used again.
  if (!b.isAssigned) xValueFree(&b, &xTypeBitString);
}

unsigned char *xBitStringModify(SDL_Bit_String *variable, SDL_Integer i) {
  // A null variable counts as an empty value, so it takes the error path and ends at the scratch
  // byte.
  const std::int32_t n = variable ? bytesOf(*variable) : 0;
  if (i >= 0 && i < n) return variable->bits + i;
  xReportOperatorError(kIndexOutOfBounds, "Modify! in sort Bit_String/Octet_String");
  return n > 0 ? variable->bits : gScratch;
}

unsigned char xBitStringExtract(SDL_Bit_String b, SDL_Integer i) {
  unsigned char r = 0;
  if (i >= 0 && i < bytesOf(b))
    r = b.bits[i];
  else
    xReportOperatorError(kIndexOutOfBounds, "Extract! in sort Bit_String/Octet_String");
  xBitStringRelease(b);
  return r;
}

SDL_Bit_String xBitStringNot(SDL_Bit_String a) {
  SDL_Bit_String r = newBits(bytesOf(a));
  // This is a logical not per element, not a bitwise complement: a byte of 5 becomes 0, not 0xFA.
  for (std::int32_t i = 0; i < r.length; ++i) r.bits[i] = a.bits[i] ? 0 : 1;
  xBitStringRelease(a);
  return r;
}

SDL_Bit_String xBitStringAnd(SDL_Bit_String a, SDL_Bit_String b) {
  return combine(a, b, [](bool x, bool y) { return x && y; }, 0);
}
SDL_Bit_String xBitStringOr(SDL_Bit_String a, SDL_Bit_String b) {
  return combine(a, b, [](bool x, bool y) { return x || y; }, 1);
}
SDL_Bit_String xBitStringXor(SDL_Bit_String a, SDL_Bit_String b) {
  return combine(a, b, [](bool x, bool y) { return x != y; }, 1);
}
SDL_Bit_String xBitStringImplies(SDL_Bit_String a, SDL_Bit_String b) {
  return combine(a, b, [](bool x, bool y) { return !x || y; }, 1);
}

SDL_Bit_String xBitStringMk(SDL_Bit bit) {
  SDL_Bit_String r = newBits(1);
  r.bits[0] = bit ? 1 : 0;
  return r;
}

SDL_Integer xBitStringLength(SDL_Bit_String b) {
  const SDL_Integer n = bytesOf(b);
  xBitStringRelease(b);
  return n;
}

namespace {

// First and Last: the bit at the end (0 with the report for an empty
// string); the operand is released.
SDL_Bit endBit(SDL_Bit_String b, bool last, const char *operatorText) {
  SDL_Bit r = 0;
  if (bytesOf(b) == 0)
    xReportOperatorError(kLengthZero, operatorText);
  else
    r = b.bits[last ? b.length - 1 : 0];
  xBitStringRelease(b);
  return r;
}

}  // namespace

SDL_Bit xBitStringFirst(SDL_Bit_String b) { return endBit(b, false, "First in sort Bit_String"); }

SDL_Bit xBitStringLast(SDL_Bit_String b) { return endBit(b, true, "Last in sort Bit_String"); }

SDL_Bit_String xBitStringConcat(SDL_Bit_String a, SDL_Bit_String b) {
  const std::int32_t la = bytesOf(a);
  // A sum beyond the largest length keeps what fits of b.
  const std::int32_t lb = bytesOf(b) <= INT32_MAX - la ? bytesOf(b) : INT32_MAX - la;
  SDL_Bit_String r = newBits(la + lb);
  // Both copies come before the release because a and b may be the same temporary. The length
  // tests also keep memcpy away from null pointers when a side is empty.
  if (la > 0) std::memcpy(r.bits, a.bits, static_cast<std::size_t>(la));
  if (lb > 0) std::memcpy(r.bits + la, b.bits, static_cast<std::size_t>(lb));
  releaseBoth(a, b);
  return r;
}

SDL_Bit_String xBitStringSubString(SDL_Bit_String b, SDL_Integer start, SDL_Integer n) {
  constexpr const char *op = "SubString in sort Bit_String/Octet_String";
  const std::int32_t length = bytesOf(b);
  // The order of the tests decides the outcome: an empty string is reported even for n = 0, while
  // n = 0 on a non-empty string gives an empty result without a report, even if start lies past
  // the end. The sum is taken in 64 bits so a huge start cannot wrap. For length 8 and start 6, n
  // = 2 passes and n = 3 is an error.
  SDL_Bit_String r = newBits(0);
  if (length == 0)
    xReportOperatorError(kLengthZero, op);
  else if (start < 0)
    xReportOperatorError("Substring start too small.", op);
  else if (n < 0)
    xReportOperatorError("SubLength is less than zero.", op);
  else if (n == 0)
    ;
  else if (static_cast<std::int64_t>(start) + n > length)
    xReportOperatorError("Start + Substring length is greater than string length.", op);
  else {
    r = newBits(n);
    std::memcpy(r.bits, b.bits + start, static_cast<std::size_t>(n));
  }
  xBitStringRelease(b);
  return r;
}

SDL_Bit_String xBitStringBitStr(SDL_Charstring s) {
  const std::int32_t n = xCharstringTextLength(s);
  SDL_Bit_String r = newBits(n);
  bool reported = false;
  for (std::int32_t i = 0; i < n; ++i) {
    // Byte 0 of a Charstring is its marker, so character i of the text is at i + 1.
    const char c = s[i + 1];
    if (c != '0' && c != '1' && !reported) {
      xReportOperatorError("Illegal character in Charstring (not 0 or 1)->", "BitStr in sort Bit_String");
      reported = true;
    }
    r.bits[i] = c == '0' ? 0 : 1;  // a wrong character gives the bit 1
  }
  xCharstringRelease(s);
  return r;
}

SDL_Bit_String xBitStringHexStr(SDL_Charstring s) {
  const std::int32_t n = xCharstringTextLength(s);
  // Four bits per character; a length that does not fit gives an empty
  // result rather than a wrapped size.
  SDL_Bit_String r = newBits(n <= INT32_MAX / 4 ? 4 * n : 0);
  bool reported = false;
  // The test on r.length stops the loop at once when the result was left empty for size, as there
  // are no bytes to write.
  for (std::int32_t i = 0; i < n && r.length > 0; ++i) {
    std::int32_t v = xHexDigitValue(s[i + 1]);
    if (v < 0) {
      if (!reported)
        xReportOperatorError("Illegal character in Charstring (not digit or a-f).", "HexStr in sort Bit_String");
      reported = true;
      v = 0;
    }
    // Highest bit first: a digit value of 10 is stored as 1, 0, 1, 0.
    for (std::int32_t k = 0; k < 4; ++k) r.bits[4 * i + k] = static_cast<unsigned char>((v >> (3 - k)) & 1);
  }
  xCharstringRelease(s);
  return r;
}

SDL_Octet_String xOctetStringBitStr(SDL_Charstring s) {
  const std::int32_t n = xCharstringTextLength(s);
  // Rounds up to whole octets without computing n + 7, which could overflow. The text 101 needs
  // one octet and gives 0xA0.
  SDL_Octet_String r = newBits(n / 8 + (n % 8 != 0));
  bool reported = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const char c = s[i + 1];
    if (c == '1') {
      setOctetBit(r.bits, i);
    } else if (c != '0' && !reported) {
      // The bit of a wrong character stays 0 here, whereas xBitStringBitStr turns it into 1.
      xReportOperatorError("An Octet_String should consist of 0 and 1.", "BitStr in sort Octet_String");
      reported = true;
    }
  }
  xCharstringRelease(s);
  return r;
}

SDL_Octet_String xOctetStringHexStr(SDL_Charstring s) {
  const std::int32_t n = xCharstringTextLength(s);
  SDL_Octet_String r = newBits(n / 2 + (n % 2));
  bool reported = false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = xHexDigitValue(s[i + 1]);
    if (v < 0) {
      if (!reported)
        xReportOperatorError("Illegal character in Charstring (not digit or a-f).", "HexStr in sort Octet_String");
      reported = true;
      v = 0;
    }
    // Even positions fill the high half and odd ones the low half, so the text 123 gives 0x12 and
    // 0x30.
    r.bits[i / 2] = static_cast<unsigned char>(r.bits[i / 2] | (i % 2 == 0 ? v << 4 : v));
  }
  xCharstringRelease(s);
  return r;
}

SDL_Bit_String xOctetStringToBitString(SDL_Octet_String o) {
  const std::int32_t n = bytesOf(o);
  SDL_Bit_String r = newBits(n <= INT32_MAX / 8 ? 8 * n : 0);
  // Bit 9 comes from octet 1, shifted right by 6. Looping over r.length rather than n reads
  // nothing when 8 * n would not fit and the result is empty.
  for (std::int32_t i = 0; i < r.length; ++i) r.bits[i] = static_cast<unsigned char>((o.bits[i / 8] >> (7 - i % 8)) & 1);
  xBitStringRelease(o);
  return r;
}

SDL_Octet_String xBitStringToOctetString(SDL_Bit_String b) {
  const std::int32_t n = bytesOf(b);
  // Ten set bits give 0xFF and 0xC0. The original bit count is lost, so converting back yields 16
  // bits.
  SDL_Octet_String r = newBits(n / 8 + (n % 8 != 0));
  for (std::int32_t i = 0; i < n; ++i)
    if (b.bits[i]) setOctetBit(r.bits, i);
  xBitStringRelease(b);
  return r;
}
