#include "predefined/charstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/alloc.h"
#include "kernel/report.h"
#include "predefined/predefined.h"
#include "predefined/value_reports.h"
#include "predefined/values.h"

namespace {

constexpr const char *kIndexOutOfBounds = "Index out of bounds.";
constexpr const char *kLengthZero = "Charstring length is zero.";

bool isTemporary(const char *s) { return s && s[0] == 'T'; }

// The temporary that the last concatenation built, with its length.  It is
// trusted only while it is still a live temporary whose text ends there.
struct LastResult {
  const char *text = nullptr;
  std::size_t length = 0;
} gLastResult;

// A block for a text of `size` bytes, marker and terminator included, not
// cleared.  A block that held the last concatenation's result may come back
// here without having been forgotten (released as a plain block): its old
// characters are still there, so it is forgotten now.
char *textBlock(std::size_t size) {
  char *t = static_cast<char *>(xAllocUncleared(size));
  if (t == gLastResult.text) gLastResult = LastResult{};
  return t;
}

// A new temporary text with room for `length` characters, terminated
// after them; the characters themselves are the caller's to write.
char *newText(std::size_t length) {
  char *t = textBlock(length + 2);
  t[0] = 'T';
  t[length + 1] = '\0';
  return t;
}

// Grows a temporary text (allocated by xAlloc) to hold `length` characters.
// The block grows geometrically, so that a text built by repeated appends is
// not copied at every step.  Exhaustion ends the program, as it does for
// every value allocation.
char *growText(char *t, std::size_t length) {
  const std::size_t capacity = xAllocCapacity(t);
  if (capacity >= length + 2) return t;
  return static_cast<char *>(xResize(t, std::max(length + 2, 2 * capacity)));
}

// Writable byte for a store after an index error on an empty string; what
// is stored there is never read.
char gScratch[2];

}  // namespace

SDL_Integer xCharstringTextLength(const char *s) {
  if (!s || !s[0]) return 0;
  return static_cast<SDL_Integer>(std::strlen(s + 1));
}

SDL_Charstring xCharstringFromChars(const char *chars, std::int32_t length) {
  if (length <= 0) return nullptr;
  char *t = newText(static_cast<std::size_t>(length));
  std::memcpy(t + 1, chars, static_cast<std::size_t>(length));
  return t;
}

void xCharstringRelease(SDL_Charstring &s) {
  if (isTemporary(s)) xValueFree(&s, &xTypeCharstring);
}

SDL_Charstring xCharstringMk(SDL_Character ch) {
  if (ch == '\0') {
    xReportOperatorError("Character NUL not allowed.", "MkString in sort Charstring");
    return nullptr;
  }
  char *t = newText(1);
  t[1] = ch;
  return t;
}

std::uint32_t xCharstringModifications = 0;

SDL_Character *xCharstringModify(SDL_Charstring *variable, SDL_Integer i) {
  ++xCharstringModifications;
  if (!variable) return gScratch;
  char *&t = *variable;
  if (t && t == xMeasuredBlock) xForgetMeasuredBlock();  // may be written through the result
  const SDL_Integer length = xCharstringTextLength(t);
  if (length > 0 && t[0] == 'L') {
    // A constant literal is never written: the variable gets its own text.
    char *copy = xCharstringFromChars(t + 1, length);
    copy[0] = 'V';
    t = copy;
  }
  if (length > 0 && i >= 1 && i <= length) return t + i;
  xReportOperatorError(kIndexOutOfBounds, "Modify! in sort Charstring");
  return length > 0 ? t + 1 : gScratch;
}

SDL_Character xCharstringExtractText(SDL_Charstring s, SDL_Integer i) {
  SDL_Character c = '\0';
  bool inRange = false;
  if (i >= 1 && s && s[0]) {
    if (s[0] == 'V') {
      if (s != xMeasuredBlock) {
        xMeasuredTextLength = std::strlen(s + 1);
        xMeasuredBlock = s;
      }
      inRange = static_cast<std::size_t>(i) <= xMeasuredTextLength;
    } else {
      // Only the first i characters are looked at.
      inRange = strnlen(s + 1, static_cast<std::size_t>(i)) == static_cast<std::size_t>(i);
    }
  }
  if (inRange)
    c = s[i];
  else
    xReportOperatorError(kIndexOutOfBounds, "Extract! in sort Charstring");
  xCharstringRelease(s);
  return c;
}

namespace {

std::size_t textLength(const char *s) {
  const std::size_t n = gLastResult.length;
  if (s && s == gLastResult.text && s[0] == 'T' && xAllocCapacity(s) >= n + 2 &&
      s[n + 1] == '\0' && (n == 0 || s[n] != '\0'))
    return n;
  return static_cast<std::size_t>(xCharstringTextLength(s));
}

}  // namespace

void xCharstringForget(const char *text) {
  if (text && text == gLastResult.text) gLastResult = LastResult{};
}

SDL_Charstring xCharstringConcat(SDL_Charstring a, SDL_Charstring b) {
  if (!a && !b) return nullptr;
  const std::size_t la = textLength(a);
  const std::size_t lb = static_cast<std::size_t>(xCharstringTextLength(b));
  if (la + lb == 0) {
    // An empty result is always null: a text holding only its marker would
    // be shared, not copied, by assignment.
    if (b != a) xCharstringRelease(b);
    xCharstringRelease(a);
    return nullptr;
  }
  if (!a || !b) {
    char *other = a ? a : b;
    if (isTemporary(other)) return other;
    return xCharstringFromChars(other + 1, static_cast<std::int32_t>(a ? la : lb));
  }
  char *r;
  const bool extend = isTemporary(a) && a != b;
  if (extend) {
    // The left operand is ours to consume: extend it instead of copying it.
    if (a == xMeasuredBlock) xForgetMeasuredBlock();
    r = growText(a, la + lb);
  } else {
    r = newText(la + lb);
    std::memcpy(r + 1, a + 1, la);
  }
  std::memcpy(r + 1 + la, b + 1, lb);
  r[1 + la + lb] = '\0';
  if (b != a) xCharstringRelease(b);  // one temporary given twice goes once
  if (!extend) xCharstringRelease(a);
  gLastResult = LastResult{r, la + lb};
  return r;
}

namespace {

bool textEmpty(const char *t) { return !t || t[0] == '\0' || t[1] == '\0'; }

// The descriptor asks for nothing beyond the plain text rules.  It is a
// constant: asked once, when the program starts (an assignment made before
// then takes the general way, which gives the same result).
bool askPlainDescriptor() {
  const xTypeDescriptor &d = xTypeCharstring;
  return !d.ops && d.sortClass == scCharstring && (d.typeFlags & xtfDeepAssign) &&
         d.valueSize == static_cast<std::int32_t>(sizeof(SDL_Charstring));
}
const bool gPlainDescriptor = askPlainDescriptor();
bool plainDescriptor() { return gPlainDescriptor; }

void releaseText(SDL_Charstring &t) {
  if (t && t[0] != 'L') {  // literals are constant texts
    xCharstringForget(t);
    xFreeOf(t);
  }
  t = nullptr;
}

}  // namespace

void xCharstringFree(SDL_Charstring *value) {
  if (!plainDescriptor()) {
    xValueFree(value, &xTypeCharstring);
    return;
  }
  if (value) releaseText(*value);
}

void xCharstringStore(SDL_Charstring *dst, SDL_Charstring *src, bool copy) {
  char *s = *src;
  if (textEmpty(s)) {
    // The empty string is stored as null: a text holding only its marker is
    // never shared.  A temporary one that is taken over is released.
    if (s && s[0] == 'T' && !copy) {
      void *p = s;
      xFree(&p);
      *src = nullptr;
    }
    *dst = nullptr;
  } else if (copy || s[0] == 'L') {  // a literal is constant: never shared
    const std::size_t n = std::strlen(s) + 1;
    char *t = textBlock(n);
    std::memcpy(t, s, n);
    *dst = t;
  } else {
    *dst = s;
  }
}

void xCharstringAssign(SDL_Charstring *dst, SDL_Charstring *src, std::int32_t flags) {
  if (!plainDescriptor()) {
    xValueAssign(dst, src, flags, &xTypeCharstring);
    return;
  }
  // A destination that already shares the source's text is only re-marked:
  // releasing it first would release the source.
  const bool same = dst == src || *dst == *src;
  if (!(same && ((flags & xafFreeOld) || dst == src))) {
    if (flags & xafFreeOld) releaseText(*dst);
    char *s = *src;
    const bool copy = (flags & xafCopy) || ((flags & xafCopyHeld) && (textEmpty(s) || s[0] != 'T'));
    xCharstringStore(dst, src, copy);
  }
  if (!textEmpty(*dst)) (*dst)[0] = (flags & xafHeld) ? 'V' : 'T';
}

void xCharstringTakeOver(SDL_Charstring *variable, SDL_Charstring *parameter) {
  char *s = *parameter;
  if (plainDescriptor() && !textEmpty(s) && s[0] != 'L' && s != *variable) [[likely]] {
    releaseText(*variable);
    *variable = s;
    s[0] = 'V';
  } else {
    xCharstringAssign(variable, parameter, xafHeld | xafFreeOld);
  }
  *parameter = nullptr;
}

namespace {

// First and Last: the character at the end ('\0' with the report for an
// empty string); the operand is released.
SDL_Character endCharacter(SDL_Charstring s, bool last, const char *operatorText) {
  const SDL_Integer length = xCharstringTextLength(s);
  SDL_Character c = '\0';
  if (length == 0)
    xReportOperatorError(kLengthZero, operatorText);
  else
    c = s[last ? length : 1];
  xCharstringRelease(s);
  return c;
}

}  // namespace

SDL_Character xCharstringFirst(SDL_Charstring s) { return endCharacter(s, false, "First in sort Charstring"); }

SDL_Character xCharstringLast(SDL_Charstring s) { return endCharacter(s, true, "Last in sort Charstring"); }

SDL_Integer xCharstringLength(SDL_Charstring s) {
  const SDL_Integer length = xCharstringTextLength(s);
  xCharstringRelease(s);
  return length;
}

void xCharstringCopyChars(SDL_Charstring s, SDL_Integer from, std::size_t count, unsigned char *out) {
  std::memcpy(out, s + from, count);
}

SDL_Charstring xCharstringSubString(SDL_Charstring s, SDL_Integer start, SDL_Integer n) {
  constexpr const char *op = "SubString in sort Charstring";
  const SDL_Integer length = xCharstringTextLength(s);
  SDL_Charstring r = nullptr;
  if (length == 0)
    xReportOperatorError(kLengthZero, op);
  else if (start <= 0)
    xReportOperatorError("Start is less than or equal to zero.", op);
  else if (n < 0)
    xReportOperatorError("SubLength is less than zero.", op);
  else if (n == 0)
    ;
  else if (static_cast<std::int64_t>(start) + n - 1 > length)
    xReportOperatorError("Start + Substring length is greater than string length.", op);
  else
    r = xCharstringFromChars(s + start, n);
  xCharstringRelease(s);
  return r;
}

// ---------------------------------------------------------------------------
// Syntype checks
// ---------------------------------------------------------------------------

namespace {

SDL_Charstring assignCheck(SDL_Charstring s, std::int32_t (*test)(const void *), const xTypeDescriptor &type) {
  if (!test(&s)) xReportAssignRangeError(&type, &s);
  return s;
}
SDL_Charstring indexCheck(SDL_Charstring s, std::int32_t (*test)(const void *), const xTypeDescriptor &type) {
  if (!test(&s)) xReportIndexError(&type, &s);
  return s;
}

}  // namespace

SDL_Charstring xIA5StringAssignCheck(SDL_Charstring s) { return assignCheck(s, xIA5StringTest, xTypeIA5String); }
SDL_Charstring xIA5StringIndexCheck(SDL_Charstring s) { return indexCheck(s, xIA5StringTest, xTypeIA5String); }
SDL_Charstring xNumericStringAssignCheck(SDL_Charstring s) {
  return assignCheck(s, xNumericStringTest, xTypeNumericString);
}
SDL_Charstring xNumericStringIndexCheck(SDL_Charstring s) {
  return indexCheck(s, xNumericStringTest, xTypeNumericString);
}
SDL_Charstring xPrintableStringAssignCheck(SDL_Charstring s) {
  return assignCheck(s, xPrintableStringTest, xTypePrintableString);
}
SDL_Charstring xPrintableStringIndexCheck(SDL_Charstring s) {
  return indexCheck(s, xPrintableStringTest, xTypePrintableString);
}
SDL_Charstring xVisibleStringAssignCheck(SDL_Charstring s) {
  return assignCheck(s, xVisibleStringTest, xTypeVisibleString);
}
SDL_Charstring xVisibleStringIndexCheck(SDL_Charstring s) {
  return indexCheck(s, xVisibleStringTest, xTypeVisibleString);
}

// ---------------------------------------------------------------------------
// Octet
// ---------------------------------------------------------------------------

SDL_Octet *xOctetModify(SDL_Octet *octet, SDL_Integer i) {
  if (i < 0 || i > 7) xReportOperatorError(kIndexOutOfBounds, "Modify! in sort Octet");
  return octet;
}

SDL_Boolean xOctetExtract(SDL_Octet o, SDL_Integer i) {
  if (i < 0 || i > 7) {
    xReportOperatorError(kIndexOutOfBounds, "Extract! in sort Octet");
    return 0;
  }
  return (o >> i) & 1;
}

SDL_Octet xOctetDiv(SDL_Octet a, SDL_Octet b) {
  if (b == 0) {
    xReportOperatorError("Octet division with 0", "Division in sort Octet");
    return 0;
  }
  return static_cast<SDL_Octet>(a / b);
}

SDL_Octet xOctetMod(SDL_Octet a, SDL_Octet b) {
  if (b == 0) {
    xReportOperatorError("Right operand is 0", "Mod operator in sort Octet");
    return 0;
  }
  return static_cast<SDL_Octet>(a % b);
}

SDL_Octet xOctetRem(SDL_Octet a, SDL_Octet b) {
  if (b == 0) {
    xReportOperatorError("Right operand is 0", "Rem operator in sort Octet");
    return 0;
  }
  return static_cast<SDL_Octet>(a % b);
}

SDL_Octet xOctetBitStr(SDL_Charstring s) {
  constexpr const char *op = "BitStr in sort Octet";
  const SDL_Integer n = xCharstringTextLength(s);
  unsigned r = 0;
  if (n > 8) {
    xReportOperatorError("An Octet should consist of not more than 8 characters 0 or 1.", op);
  } else {
    for (SDL_Integer i = 1; i <= n; ++i) {
      if (s[i] != '0' && s[i] != '1') {
        xReportOperatorError("An Octet should consist only of characters 0 or 1.", op);
        r = 0;
        break;
      }
      r = (r << 1) | (s[i] == '1' ? 1u : 0u);
    }
    r <<= (8 - n);  // fewer than 8 characters: zero bits on the right
  }
  xCharstringRelease(s);
  return static_cast<SDL_Octet>(r & 0xFFu);
}

SDL_Octet xOctetHexStr(SDL_Charstring s) {
  constexpr const char *op = "HexStr in sort Octet";
  SDL_Octet r = 0;
  if (xCharstringTextLength(s) != 2) {
    xReportOperatorError("An Octet should consist of 2 HEX values.", op);
  } else {
    const std::int32_t high = xHexDigitValue(s[1]), low = xHexDigitValue(s[2]);
    if (high < 0 || low < 0)
      xReportOperatorError("Illegal character in Charstring (not digit or a-f).", op);
    else
      r = static_cast<SDL_Octet>(high * 16 + low);
  }
  xCharstringRelease(s);
  return r;
}
