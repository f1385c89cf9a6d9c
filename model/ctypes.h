// The package "ctypes": sorts that mirror the machine-level data types of
// external code, so that a model can hand values to external procedures.
//
// Nine sorts under the package node, each with its type descriptor (no
// flags, no operations table), one constructor per sort and two conversions
// between Charstring and zero-terminated byte strings.  The model registers
// the package once, right after its system node.
#pragma once
#include <cstdint>

#include "predefined/sorts.h"

// Value layouts.
using SDL_ShortInt = std::int16_t;
using SDL_LongInt = std::int32_t;
using SDL_UnsignedShortInt = std::uint16_t;
using SDL_UnsignedInt = std::uint32_t;
using SDL_UnsignedLongInt = std::uint32_t;
using SDL_Float = float;
using SDL_Charstar = char *;  // plain NUL-terminated text, no ownership marker
using SDL_Voidstar = void *;
using SDL_Voidstarstar = void **;

extern xPackageNode xCtypesPackage;

extern xSortNode xSortShortInt, xSortLongInt, xSortUnsignedShortInt, xSortUnsignedInt,
    xSortUnsignedLongInt, xSortFloat, xSortCharstar, xSortVoidstar, xSortVoidstarstar;

extern const xTypeDescriptor xTypeShortInt, xTypeLongInt, xTypeUnsignedShortInt, xTypeUnsignedInt,
    xTypeUnsignedLongInt, xTypeFloat, xTypeVoidstar;
extern const xRefDescriptor xTypeCharstar, xTypeVoidstarstar;  // referenced: Character, Voidstar

// Registers the package node and its sorts under the symbol-table root, once
// per symbol table: a second call (a second model) adds nothing.
void xRegisterCtypes();

// Constructors: store the value at the result address in the sort's width
// and return the result address.  The integer constructors take any value
// of the five integer sorts and keep its low-order bits (two's complement).
SDL_ShortInt *xMakeShortInt(std::int64_t value, SDL_ShortInt *result);
SDL_LongInt *xMakeLongInt(std::int64_t value, SDL_LongInt *result);
SDL_UnsignedShortInt *xMakeUnsignedShortInt(std::int64_t value, SDL_UnsignedShortInt *result);
SDL_UnsignedInt *xMakeUnsignedInt(std::int64_t value, SDL_UnsignedInt *result);
SDL_UnsignedLongInt *xMakeUnsignedLongInt(std::int64_t value, SDL_UnsignedLongInt *result);
// A Real rounded to single precision; beyond its range it becomes an
// infinity of the same sign.
SDL_Float *xMakeFloat(SDL_Real value, SDL_Float *result);
SDL_Charstar *xMakeCharstar(SDL_Charstar value, SDL_Charstar *result);
SDL_Voidstar *xMakeVoidstar(SDL_Voidstar value, SDL_Voidstar *result);
SDL_Voidstarstar *xMakeVoidstarstar(SDL_Voidstarstar value, SDL_Voidstarstar *result);

// A new temporary Charstring with the characters of the byte string (null
// counts as empty; the empty result is the null Charstring).
SDL_Charstring xCharstarToCharstring(const char *text);
// A new NUL-terminated byte string with the characters of the Charstring
// (never null: the empty Charstring gives a string of length 0).  A
// temporary Charstring is released; a held one or a literal is left alone.
// The caller owns the result and releases it with xFreeCharstar.
SDL_Charstar xCharstringToCharstar(SDL_Charstring text);
// Releases a byte string made by xCharstringToCharstar; the reference
// becomes null.
void xFreeCharstar(SDL_Charstar *text);
