// Operators of Bit_string and Octet_string and the conversions between
// them and from text.
//
// Values are passed and returned by value.  An operand whose isAssigned is
// 0 is a temporary and is released by the operator that consumes it, on the
// success path and on the error path alike; Charstring operands likewise
// when their marker is 'T'.  Every result is a new temporary (isAssigned 0;
// an empty result has length 0 and no bytes).  Failures are reported
// through the operator-error report and the documented fallback is used.
#pragma once
#include <cstdint>

#include "predefined/sorts.h"

// Modify!: the address of byte i (from 0) of the variable's value, to be
// overwritten by the caller.  Always writable: after an index error, byte 0,
// or a scratch byte when the value has no bytes.
unsigned char *xBitStringModify(SDL_Bit_String *variable, SDL_Integer i);
// Extract!: byte i (a bit 0/1, resp. an octet); 0 after an index error.
unsigned char xBitStringExtract(SDL_Bit_String b, SDL_Integer i);

SDL_Bit_String xBitStringNot(SDL_Bit_String a);
// The result has the length of the longer operand; beyond the shorter one
// the bit is 0 for and, 1 for or, xor and the implication.
SDL_Bit_String xBitStringAnd(SDL_Bit_String a, SDL_Bit_String b);
SDL_Bit_String xBitStringOr(SDL_Bit_String a, SDL_Bit_String b);
SDL_Bit_String xBitStringXor(SDL_Bit_String a, SDL_Bit_String b);
SDL_Bit_String xBitStringImplies(SDL_Bit_String a, SDL_Bit_String b);

SDL_Bit_String xBitStringMk(SDL_Bit bit);
SDL_Integer xBitStringLength(SDL_Bit_String b);
SDL_Bit xBitStringFirst(SDL_Bit_String b);
SDL_Bit xBitStringLast(SDL_Bit_String b);
// Bit_string or Octet_string.
SDL_Bit_String xBitStringConcat(SDL_Bit_String a, SDL_Bit_String b);
// n bytes from start (from 0); empty after an error.
SDL_Bit_String xBitStringSubString(SDL_Bit_String b, SDL_Integer start, SDL_Integer n);

// From text: one bit per character 0/1, resp. four bits per hex digit; a
// wrong character is reported (once per conversion) and converted as
// described in the implementation, the conversion goes on.
SDL_Bit_String xBitStringBitStr(SDL_Charstring s);
SDL_Bit_String xBitStringHexStr(SDL_Charstring s);
SDL_Octet_String xOctetStringBitStr(SDL_Charstring s);
SDL_Octet_String xOctetStringHexStr(SDL_Charstring s);

// 8 bits per octet, most significant first; and back, the last octet padded
// with zero bits on the right.
SDL_Bit_String xOctetStringToBitString(SDL_Octet_String o);
SDL_Octet_String xBitStringToOctetString(SDL_Bit_String b);

// Releases a Bit_string or Octet_string operand when it is a temporary.
void xBitStringRelease(SDL_Bit_String &b);
