// Generic value operations: copy, compare, release, default and build
// values of any sort from its type descriptor.
//
// Ownership: a held value's heap storage belongs to its holder and is
// copied when stored elsewhere; a temporary's storage is taken over by
// whoever stores it, and every consumer of a temporary either takes it
// over or releases it.  Each operation follows syntype and inherits
// descriptors to their parents, calling a descriptor's ops entry instead
// where one exists.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "predefined/sorts.h"

// Assignment flags.
inline constexpr std::int32_t xafCopy = 1;       // always copy the heap storage
inline constexpr std::int32_t xafCopyHeld = 2;   // copy a held source, take a temporary over
inline constexpr std::int32_t xafHeld = 8;       // the destination becomes held
inline constexpr std::int32_t xafFreeOld = 16;   // release the destination's old value first
inline constexpr std::int32_t xafInPlace = 32;   // bytes already copied by the enclosing struct

void *xValueAssign(void *destination, void *source, std::int32_t flags, const xTypeDescriptor *type);
// Equality; every temporary operand is released by the comparison.
bool xValueEqual(void *a, void *b, const xTypeDescriptor *type);
// Equality that releases nothing (for the operations' own use).
bool xValueEqualKeep(const void *a, const void *b, const xTypeDescriptor *type);
void xValueFree(void *value, const xTypeDescriptor *type);
bool xValueIsHeld(const void *value, const xTypeDescriptor *type);
void xValueDefault(void *value, const xTypeDescriptor *type);

// Builds a value from its parts.  Lists: element addresses (the element
// itself for a pointer-like element sort), ended by a null argument.
// Structs: per component its value's address (the value itself when
// pointer-like); a bit field the address of an int32; a component with
// extra information first an int "given" flag, then the value only when
// given is nonzero.
void *xMakeValue(void *result, const xTypeDescriptor *type, ...);
void *xMakeValueV(void *result, const xTypeDescriptor *type, va_list arguments);
// The value is an address, or the value itself for a pointer-like sort.
void *xMakeChoice(void *result, const xTypeDescriptor *type, std::int32_t alternative, const void *value);
void *xMakeArray(void *result, const xTypeDescriptor *type, const void *value);

// Own references.
void *xMakeOwn(const xTypeDescriptor *referenceType, const void *value);
void *xCopyOwn(void *reference, const xTypeDescriptor *referenceType);
void *xTakeOwn(void **variable);
bool xOwnEqual(void *a, void *b, const xTypeDescriptor *referenceType);

// Is a value of the sort itself a reference (Charstring family, Own, Oref, Ref)?
bool xIsPointerLike(const xTypeDescriptor *type);
// Is the class one of the Charstring family?
bool xIsCharstringClass(std::int32_t sortClass);
