// The package "Predefined": its sort nodes and type descriptors.
#pragma once
#include "predefined/sorts.h"

extern xPackageNode xPredefinedPackage;

extern xSortNode xSortBoolean, xSortBit, xSortBitString, xSortCharacter, xSortCharstring,
    xSortDuration, xSortIA5String, xSortInteger, xSortNatural, xSortNull, xSortNumericString,
    xSortObjectIdentifier, xSortOctet, xSortOctetString, xSortPId, xSortPrintableString,
    xSortReal, xSortTime, xSortVisibleString;
extern xLiteralNode xLiteralFalse, xLiteralTrue;

extern const xTypeDescriptor xTypeInteger, xTypeReal, xTypeNatural, xTypeBoolean, xTypeCharacter,
    xTypeTime, xTypeDuration, xTypePId, xTypeCharstring, xTypeBit, xTypeBitString, xTypeOctet,
    xTypeOctetString, xTypeIA5String, xTypeNumericString, xTypePrintableString,
    xTypeVisibleString, xTypeNull;
extern const xListDescriptor xTypeObjectIdentifier;

// Registers the package and its sorts (once per symbol table).
void xRegisterPredefined();

// Range tests of the syntypes (address of a value -> nonzero when valid).
std::int32_t xNaturalTest(const void *value);
std::int32_t xIA5StringTest(const void *value);
std::int32_t xNumericStringTest(const void *value);
std::int32_t xPrintableStringTest(const void *value);
std::int32_t xVisibleStringTest(const void *value);
