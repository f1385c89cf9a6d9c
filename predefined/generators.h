// Operators of the generator classes: Array index check, PowerSet (bit
// set), GPowerset and Bag (lists without duplicates, resp. with
// multiplicities), String (list), LString (bounded string with inline slots)
// and GArray (index/element nodes plus an others value).
//
// Every operator takes the instance's descriptor (syntypes of it are
// followed) and handles elements only through the generic value operations.
//
// Passing and ownership:
// - Values and elements are passed by address.  A list operand (String,
//   GPowerset, Bag) or LString whose state is temporary is consumed: it is
//   taken over into the result or released, on error paths too.
// - An element argument that is a temporary is consumed as well: stored
//   (taken over) or released.  A held element is copied when stored.
// - Results are written to the caller's result area and are temporaries.
//   A list or LString result is written after the operands are consumed, so
//   the area may be that of a temporary operand.
// - take, First and Last give the address of the element: inside the
//   operand when the operand is held, else a copy in the caller's element
//   result area (the operand is then released).
// - Failures are reported through the operator-error report and yield the
//   documented fallback; element-address operators always return a usable
//   address.
#pragma once
#include <cstdint>

#include "predefined/sorts.h"

// Array and Carray: index when lowest <= index < lowest + length, else the
// array-index report for the index sort and lowest.
std::int32_t xArrayIndex(std::int32_t index, const xTypeDescriptor *arrayType);

// PowerSet.  Elements outside lowest .. lowest + bitCount - 1 are never
// members and are ignored by incl and del.
SDL_Boolean xPowerSetIn(const void *element, const void *set, const xTypeDescriptor *type);
void *xPowerSetIncl(const void *element, const void *set, void *result, const xTypeDescriptor *type);
void *xPowerSetDel(const void *element, const void *set, void *result, const xTypeDescriptor *type);
SDL_Boolean xPowerSetLess(const void *a, const void *b, const xTypeDescriptor *type);    // proper subset
SDL_Boolean xPowerSetLessEq(const void *a, const void *b, const xTypeDescriptor *type);  // subset
void *xPowerSetAnd(const void *a, const void *b, void *result, const xTypeDescriptor *type);
void *xPowerSetOr(const void *a, const void *b, void *result, const xTypeDescriptor *type);
SDL_Integer xPowerSetLength(const void *set, const xTypeDescriptor *type);
// The smallest member, resp. the n-th smallest (n = 1 the smallest); 0
// after an error.
std::int32_t xPowerSetTake(const void *set, const xTypeDescriptor *type);
std::int32_t xPowerSetTakeN(const void *set, SDL_Integer n, const xTypeDescriptor *type);

// GPowerset and Bag.
void *xListMk(void *element, void *result, const xTypeDescriptor *type);
SDL_Boolean xListIn(void *element, void *set, const xTypeDescriptor *type);
void *xListIncl(void *element, void *set, void *result, const xTypeDescriptor *type);
void *xListDel(void *element, void *set, void *result, const xTypeDescriptor *type);
SDL_Boolean xListLess(void *a, void *b, const xTypeDescriptor *type);    // proper subset
SDL_Boolean xListLessEq(void *a, void *b, const xTypeDescriptor *type);  // subset
void *xListAnd(void *a, void *b, void *result, const xTypeDescriptor *type);
void *xListOr(void *a, void *b, void *result, const xTypeDescriptor *type);
SDL_Integer xListLength(void *set, const xTypeDescriptor *type);
void *xListTake(void *set, void *result, const xTypeDescriptor *type);
void *xListTakeN(void *set, SDL_Integer n, void *result, const xTypeDescriptor *type);

// String.  Concatenation onto a temporary left operand links the right
// operand on (a temporary's nodes are moved, a held one's copied): appending
// to a temporary costs the same whatever its length.
void *xStringMk(void *element, void *result, const xTypeDescriptor *type);
SDL_Integer xStringLength(void *s, const xTypeDescriptor *type);
void *xStringFirst(void *s, void *result, const xTypeDescriptor *type);
void *xStringLast(void *s, void *result, const xTypeDescriptor *type);
void *xStringConcat(void *a, void *b, void *result, const xTypeDescriptor *type);
void *xStringSubString(void *s, SDL_Integer start, SDL_Integer n, void *result, const xTypeDescriptor *type);
// Extract! / Modify!: the address of element i (from 1) of the variable's
// String.  An empty String gets one default element first; a bad index is
// reported and element 1 is used.
void *xStringElement(void *s, SDL_Integer i, const xTypeDescriptor *type);

// LString.
void *xLStringMk(void *element, void *result, const xTypeDescriptor *type);
void *xLStringFirst(void *s, void *result, const xTypeDescriptor *type);
void *xLStringLast(void *s, void *result, const xTypeDescriptor *type);
void *xLStringConcat(void *a, void *b, void *result, const xTypeDescriptor *type);
void *xLStringSubString(void *s, SDL_Integer start, SDL_Integer n, void *result, const xTypeDescriptor *type);
void xLStringAppend(void *s, void *element, const xTypeDescriptor *type);
// Extract! / Modify!: the address of slot i - 1 of the variable's LString.
// An empty LString gets one default element first (so what is stored there
// is part of the value); a bad index is reported and slot 0 is used.
void *xLStringElement(void *s, SDL_Integer i, const xTypeDescriptor *type);

// GArray.  The index argument stays the caller's (it is copied when a node
// is made).
void *xGArrayExtract(void *a, const void *index, const xTypeDescriptor *type);
void *xGArrayModify(void *a, const void *index, const xTypeDescriptor *type);
