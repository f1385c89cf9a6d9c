/*
 * Defines the static descriptors and symbol-table nodes of the predefined sorts, the range tests
 * of the restricted ones, and the routine that enters them all in the symbol table. Each
 * descriptor points to its sort node from the start, but the node holds only its name, kind and
 * parent until xRegisterPredefined fills in the rest. That routine completes the sort nodes first
 * and then registers the package, the sorts and the Boolean literals, parents before children. The
 * range tests are reached through the function pointers stored in the nodes.
 */
#include "predefined/predefined.h"

#include <cstddef>
#include <cstring>

namespace {
// Shared by the text sorts: their values live on the heap, so comparing and assigning must go
// through the contents and not just the pointer.
constexpr std::int32_t kHeapText = xtfHeap | xtfDeepEqual | xtfDeepAssign;
template <typename T>
constexpr std::int32_t sizeOf() {
  return static_cast<std::int32_t>(sizeof(T));
}
}  // namespace

xPackageNode xPredefinedPackage{{xEntityKind::Package, nullptr, nullptr, &xSymbolTableRoot, "Predefined"}, 0};

// Sets only what identifies the node. Size, range, test and descriptor stay zero or null until
// describe stores them, so a node is not usable as a sort description before registration.
#define X_SORT_NODE(var, nodeName, kind)                                                        \
  xSortNode var {                                                                               \
    {xEntityKind::kind, nullptr, nullptr, &xPredefinedPackage, nodeName}, 0, nullptr, 0, 0,     \
        nullptr, nullptr, 0, 0, {0, 0}, nullptr                                                 \
  }

X_SORT_NODE(xSortBoolean, "boolean", Sort);
X_SORT_NODE(xSortBit, "bit", Sort);
X_SORT_NODE(xSortBitString, "bit_string", Sort);
X_SORT_NODE(xSortCharacter, "character", Sort);
X_SORT_NODE(xSortCharstring, "charstring", Sort);
X_SORT_NODE(xSortDuration, "duration", Sort);
X_SORT_NODE(xSortIA5String, "IA5String", Syntype);
X_SORT_NODE(xSortInteger, "integer", Sort);
X_SORT_NODE(xSortNatural, "natural", Syntype);
X_SORT_NODE(xSortNull, "null", Sort);
X_SORT_NODE(xSortNumericString, "NumericString", Syntype);
X_SORT_NODE(xSortObjectIdentifier, "object_identifier", Sort);
X_SORT_NODE(xSortOctet, "octet", Sort);
X_SORT_NODE(xSortOctetString, "octet_string", Sort);
X_SORT_NODE(xSortPId, "pid", Sort);
X_SORT_NODE(xSortPrintableString, "PrintableString", Syntype);
X_SORT_NODE(xSortReal, "real", Sort);
X_SORT_NODE(xSortTime, "time", Sort);
X_SORT_NODE(xSortVisibleString, "VisibleString", Syntype);
#undef X_SORT_NODE

// The literals hang under the Boolean sort and not under the package. Their last values, 0 and 1,
// agree with the range 0 to 1 that registration gives that sort.
xLiteralNode xLiteralFalse{{xEntityKind::Literal, nullptr, nullptr, &xSortBoolean, "false"}, 0};
xLiteralNode xLiteralTrue{{xEntityKind::Literal, nullptr, nullptr, &xSortBoolean, "true"}, 1};

// The descriptor refers to its node here, and describe later sets the pointer back, so after
// registration either leads to the other.
#define X_TYPE(var, cls, flags, size, descName, node) \
  const xTypeDescriptor var{cls, flags, size, nullptr, descName, &xPredefinedPackage, &node}

X_TYPE(xTypeInteger, scInteger, 0, sizeOf<SDL_Integer>(), "Integer", xSortInteger);
X_TYPE(xTypeReal, scReal, 0, sizeOf<SDL_Real>(), "Real", xSortReal);
X_TYPE(xTypeNatural, scNatural, 0, sizeOf<SDL_Natural>(), "Natural", xSortNatural);
X_TYPE(xTypeBoolean, scBoolean, 0, sizeOf<SDL_Boolean>(), "Boolean", xSortBoolean);
X_TYPE(xTypeCharacter, scCharacter, 0, sizeOf<SDL_Character>(), "Character", xSortCharacter);
X_TYPE(xTypeTime, scTime, 0, sizeOf<SDL_Time>(), "Time", xSortTime);
X_TYPE(xTypeDuration, scDuration, 0, sizeOf<SDL_Duration>(), "Duration", xSortDuration);
X_TYPE(xTypePId, scPId, 0, sizeOf<SDL_PId>(), "Pid", xSortPId);
X_TYPE(xTypeCharstring, scCharstring, kHeapText, sizeOf<SDL_Charstring>(), "Charstring", xSortCharstring);
X_TYPE(xTypeBit, scBit, 0, sizeOf<SDL_Bit>(), "Bit", xSortBit);
X_TYPE(xTypeBitString, scBitString, kHeapText, sizeOf<SDL_Bit_String>(), "Bit_string", xSortBitString);
X_TYPE(xTypeOctet, scOctet, 0, sizeOf<SDL_Octet>(), "Octet", xSortOctet);
X_TYPE(xTypeOctetString, scOctetString, kHeapText, sizeOf<SDL_Octet_String>(), "Octet_string", xSortOctetString);
// The restricted strings have the size and flags of Charstring because they share its
// representation; this is what lets allChars read any of them as an SDL_Charstring.
X_TYPE(xTypeIA5String, scIA5String, kHeapText, sizeOf<SDL_Charstring>(), "IA5String", xSortIA5String);
X_TYPE(xTypeNumericString, scNumericString, kHeapText, sizeOf<SDL_Charstring>(), "NumericString", xSortNumericString);
X_TYPE(xTypePrintableString, scPrintableString, kHeapText, sizeOf<SDL_Charstring>(), "PrintableString", xSortPrintableString);
X_TYPE(xTypeVisibleString, scVisibleString, kHeapText, sizeOf<SDL_Charstring>(), "VisibleString", xSortVisibleString);
X_TYPE(xTypeNull, scNull, 0, sizeOf<SDL_Null>(), "NULL", xSortNull);
#undef X_TYPE

// A list sort needs more than the plain descriptor: the element type, the node size and the offset
// of the element in the node, so that list code can reach elements without knowing the node type.
// Both numbers are taken from xObjectIdentifierNode and follow changes to it.
const xListDescriptor xTypeObjectIdentifier{
    {scObjectIdentifier, xtfHeap | xtfDeepEqual | xtfDeepAssign | xtfInit, sizeOf<SDL_Object_Identifier>(),
     nullptr, "Object_identifier", &xPredefinedPackage, &xSortObjectIdentifier},
    &xTypeNatural,
    sizeOf<xObjectIdentifierNode>(),
    static_cast<std::int32_t>(offsetof(xObjectIdentifierNode, element))};

// ---------------------------------------------------------------------------
// Range tests
// ---------------------------------------------------------------------------

namespace {

// Every character of a Charstring value satisfies the predicate.  Null and a
// text with only its marker are both the empty string.
template <typename Pred>
std::int32_t allChars(const void *value, Pred ok) {
  // The argument is the address of the Charstring variable, not the text itself.
  const char *text = *static_cast<const SDL_Charstring *>(value);
  if (!text || !text[0]) return 1;
  // The first byte is the marker and is not tested: for a marker followed by "12" the predicate
  // sees '1' and '2'. Reading as unsigned char matters, since with a signed char a byte above 127
  // would turn negative and pass a test such as c <= 127.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text + 1); *c; ++c)
    if (!ok(*c)) return 0;
  return 1;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// SDL_Natural can hold negative values, so the sort's range is enforced by this test and not by
// its C++ type.
std::int32_t xNaturalTest(const void *value) { return *static_cast<const SDL_Natural *>(value) >= 0; }

std::int32_t xIA5StringTest(const void *value) {
  return allChars(value, [](unsigned char c) { return c <= 127; });
}

std::int32_t xNumericStringTest(const void *value) {
  return allChars(value, [](unsigned char c) { return c == ' ' || isDigit(c); });
}

std::int32_t xPrintableStringTest(const void *value) {
  return allChars(value, [](unsigned char c) {
    // strchr also finds the terminating zero of its string, so without the c != 0 test a zero
    // character would count as printable.
    return isLetter(c) || isDigit(c) || (c != 0 && std::strchr(" '()+,-./:=?", c) != nullptr);
  });
}

std::int32_t xVisibleStringTest(const void *value) {
  // Unlike the IA5String test this refuses control characters and DEL (127); the space (32) is
  // accepted.
  return allChars(value, [](unsigned char c) { return c >= 32 && c <= 126; });
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

// Completes a node from its descriptor; taking valueSize from there keeps the two in agreement.
// The component is the parent sort for a syntype and the element sort for Object_identifier. When
// low and high are left out both are 0, which is also what sorts without a stored range get. The
// node keeps the address of type, so the descriptor must live as long as the node.
void describe(xSortNode &node, const xTypeDescriptor &type, std::int32_t sortTypeCode = 0,
              xRangeTestFn test = nullptr, xSortNode *component = nullptr, std::int32_t low = 0,
              std::int32_t high = 0) {
  node.rangeTestFn = test;
  node.valueSize = type.valueSize;
  node.sortTypeCode = sortTypeCode;
  node.componentSort = component;
  node.lowValue = low;
  node.highValue = high;
  node.typeDescriptor = &type;
}

}  // namespace

void xRegisterPredefined() {
  // Tests the package node alone, which stands for the whole set because everything below is
  // registered in the same call.
  if (xRegisteredAtRoot(&xPredefinedPackage)) return;  // once per symbol table
  describe(xSortBoolean, xTypeBoolean, 0, nullptr, nullptr, 0, 1);
  describe(xSortBit, xTypeBit);
  describe(xSortBitString, xTypeBitString);
  describe(xSortCharacter, xTypeCharacter, 0, nullptr, nullptr, 0, 255);
  describe(xSortCharstring, xTypeCharstring);
  describe(xSortDuration, xTypeDuration);
  // The nodes of kind Syntype, here and below, are the ones given a range test, together with the
  // sort they restrict: a Charstring, or Integer in the case of Natural.
  describe(xSortIA5String, xTypeIA5String, 16, xIA5StringTest, &xSortCharstring);
  describe(xSortInteger, xTypeInteger);
  describe(xSortNatural, xTypeNatural, 16, xNaturalTest, &xSortInteger);
  describe(xSortNull, xTypeNull);
  describe(xSortNumericString, xTypeNumericString, 16, xNumericStringTest, &xSortCharstring);
  describe(xSortObjectIdentifier, xTypeObjectIdentifier, 10, nullptr, &xSortNatural);
  describe(xSortOctet, xTypeOctet, 0, nullptr, nullptr, 0, 255);
  describe(xSortOctetString, xTypeOctetString);
  describe(xSortPId, xTypePId);
  describe(xSortPrintableString, xTypePrintableString, 16, xPrintableStringTest, &xSortCharstring);
  describe(xSortReal, xTypeReal);
  describe(xSortTime, xTypeTime);
  describe(xSortVisibleString, xTypeVisibleString, 16, xVisibleStringTest, &xSortCharstring);

  // The package comes first because it is the parent of every sort in the list that follows.
  xRegisterNode(&xPredefinedPackage);
  // The Boolean sort must stay ahead of its two literals, whose parent it is. A new predefined
  // sort needs an entry here as well as its node, its descriptor and a describe call; without the
  // entry it would be filled in but never registered.
  xEntityNode *const order[] = {
      &xSortBoolean, &xLiteralFalse, &xLiteralTrue, &xSortBit, &xSortBitString, &xSortCharacter,
      &xSortCharstring, &xSortDuration, &xSortIA5String, &xSortInteger, &xSortNatural, &xSortNull,
      &xSortNumericString, &xSortObjectIdentifier, &xSortOctet, &xSortOctetString, &xSortPId,
      &xSortPrintableString, &xSortReal, &xSortTime, &xSortVisibleString};
  for (xEntityNode *n : order) xRegisterNode(n);
}
