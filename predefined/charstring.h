// Operators of Charstring, its syntypes IA5String, NumericString,
// PrintableString and VisibleString, and of Octet.
//
// Ownership: an operand whose marker is 'T' is a temporary and is released
// by the operator that consumes it, on the success path and on the error
// path alike; every Charstring result is a new temporary (or null, the empty
// string).  Failures are reported through the operator-error report and
// yield the fallback value documented below; the transition goes on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/alloc.h"

#include "predefined/sorts.h"

// Number of characters (0 for null and for a text holding only its marker);
// releases nothing.
SDL_Integer xCharstringTextLength(const char *s);
// A new temporary text holding the characters (null when length is 0).
SDL_Charstring xCharstringFromChars(const char *chars, std::int32_t length);

// MkString: a one-character string; NUL reports and gives the empty string.
SDL_Charstring xCharstringMk(SDL_Character ch);
// Modify!: the address of character i (from 1) of the variable's text, to be
// overwritten by the caller.  Always a writable address: after an index
// error it is character 1, or a scratch byte when the string is empty.  A
// variable that refers to a constant literal gets a held copy first.
SDL_Character *xCharstringModify(SDL_Charstring *variable, SDL_Integer i);
// Number of Modify! calls so far.  Modify! is the only way the characters
// of a held text change in place (any other change gives the variable
// another text), so a watcher that sees the same text address and the same
// count knows that the value is unchanged.
extern std::uint32_t xCharstringModifications;
// Extract!: character i (from 1); out of range reports and gives NUL.
SDL_Character xCharstringExtractText(SDL_Charstring s, SDL_Integer i);
// Extract! keeps the length of the held text that it measured last in
// xMeasuredTextLength (the text is xMeasuredBlock).  Its characters change
// only through Modify! and the extension of a temporary by concatenation,
// which forget the measurement; it goes away only through xFree, which
// forgets it too.  So a loop indexing one held text measures it once.  An
// index within a length above 0 means that the block, and so the text, is
// not null.
inline SDL_Character xCharstringExtract(SDL_Charstring s, SDL_Integer i) {
  if (s == xMeasuredBlock && i >= 1 && static_cast<std::size_t>(i) <= xMeasuredTextLength && s[0] == 'V') [[likely]]
    return s[i];
  return xCharstringExtractText(s, i);
}
// Concatenation.  A temporary left operand is extended in place; an empty
// result is null.
SDL_Charstring xCharstringConcat(SDL_Charstring a, SDL_Charstring b);
// Called when a text is released: the concatenation remembers the length of
// the temporary it built last, so that appending to it again needs no scan.
void xCharstringForget(const char *text);
// Assignment and release of Charstring values: the same as xValueAssign
// and xValueFree with the Charstring descriptor, without the general
// dispatch.
// The text part of a Charstring assignment, shared by the general value
// assignment: *dst gets a copy of *src, or *src itself when it is taken
// over; the empty string is stored as null.
void xCharstringStore(SDL_Charstring *dst, SDL_Charstring *src, bool copy);
void xCharstringAssign(SDL_Charstring *destination, SDL_Charstring *source, std::int32_t flags);
// The input of a signal parameter into a variable: the variable releases
// its old text and holds the parameter's, and the parameter is left null.
// The same as xCharstringAssign with xafHeld | xafFreeOld followed by
// clearing the parameter, with a short way for the usual case (a
// non-empty temporary or held text that the variable does not share).
void xCharstringTakeOver(SDL_Charstring *variable, SDL_Charstring *parameter);
void xCharstringFree(SDL_Charstring *value);
SDL_Character xCharstringFirst(SDL_Charstring s);
SDL_Character xCharstringLast(SDL_Charstring s);
SDL_Integer xCharstringLength(SDL_Charstring s);
// Copies `count` characters of the text, from character `from` (counted
// from 1) on, to `out`; the caller has checked that they are there.  Out
// of line on purpose: a copy of a few characters inlined in a loop with a
// known bound becomes a string instruction that is slow to start, where the
// library's copy is quick for short texts.
void xCharstringCopyChars(SDL_Charstring s, SDL_Integer from, std::size_t count, unsigned char *out);
// SubString: n characters from start (from 1); the empty string on error.
SDL_Charstring xCharstringSubString(SDL_Charstring s, SDL_Integer start, SDL_Integer n);

// Syntype checks: when the range test fails they report (assignment range,
// resp. array index) with the syntype's descriptor; the value is returned
// unchanged.
SDL_Charstring xIA5StringAssignCheck(SDL_Charstring s);
SDL_Charstring xIA5StringIndexCheck(SDL_Charstring s);
SDL_Charstring xNumericStringAssignCheck(SDL_Charstring s);
SDL_Charstring xNumericStringIndexCheck(SDL_Charstring s);
SDL_Charstring xPrintableStringAssignCheck(SDL_Charstring s);
SDL_Charstring xPrintableStringIndexCheck(SDL_Charstring s);
SDL_Charstring xVisibleStringAssignCheck(SDL_Charstring s);
SDL_Charstring xVisibleStringIndexCheck(SDL_Charstring s);

// Octet.  Bits are numbered 0 (value 1) to 7 (value 128).
// Modify!: checks the bit index and returns the octet's address.
SDL_Octet *xOctetModify(SDL_Octet *octet, SDL_Integer i);
// Extract!: whether bit i is set; false after an index error.
SDL_Boolean xOctetExtract(SDL_Octet o, SDL_Integer i);
// Unsigned byte arithmetic; a zero right operand reports and gives 0.
SDL_Octet xOctetDiv(SDL_Octet a, SDL_Octet b);
SDL_Octet xOctetMod(SDL_Octet a, SDL_Octet b);
SDL_Octet xOctetRem(SDL_Octet a, SDL_Octet b);
// BitStr: up to 8 characters 0/1, most significant first, padded with zero
// bits on the right ('1' is 128).  HexStr: exactly two hex digits.  0 on
// error.
SDL_Octet xOctetBitStr(SDL_Charstring s);
SDL_Octet xOctetHexStr(SDL_Charstring s);

// Shared by the conversions from text: value of a hex digit, or -1.
inline std::int32_t xHexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Releases a Charstring operand when it is a temporary.
void xCharstringRelease(SDL_Charstring &s);
