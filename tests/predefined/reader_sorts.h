// Sorts of every class for the value reader's tests and fuzz target, with
// the value layouts that their descriptors describe; and a reader input
// over a token list made by the monitor's lexer on an internal string.
#pragma once
#include <cstddef>
#include <cstdint>

#include "predefined/predefined.h"
#include "predefined/sorts.h"

namespace rs {

// For sorts whose values hold pointers, directly or in a component. Flat sorts such as kInts5
// leave these flags out.
constexpr std::int32_t kDeep = xtfHeap | xtfDeepEqual | xtfDeepAssign;

// The parameters are not in member order: flags comes last so that it can default to 0, but it is
// the second member of the descriptor.
inline xTypeDescriptor base(std::int32_t sortClass, std::int32_t size, const char *name, std::int32_t flags = 0) {
  return xTypeDescriptor{sortClass, flags, size, nullptr, name, nullptr, nullptr};
}

// The offset counts from the start of the enclosing struct, not from the optional component. The
// braces zero the other members, so no default value is set.
inline xComponentExtra optionalAt(std::int32_t presentOffset) {
  xComponentExtra e{};
  e.presentOffset = presentOffset;
  return e;
}
// Keeps only the pointer, so the default must outlive the descriptor and have the component's own
// type; kTrue is a namespace-scope object for that reason.
inline xComponentExtra defaulted(const void *value) {
  xComponentExtra e{};
  e.defaultValue = value;
  return e;
}

// A struct: an Integer, an optional Charstring and a Boolean defaulting to
// true.
struct Record {
  SDL_Integer a;
  SDL_Charstring b;
  SDL_Integer bPresent;
  SDL_Boolean c;
};
inline const SDL_Boolean kTrue = 1;
inline const xComponentExtra kOptionalB = optionalAt(offsetof(Record, bPresent));
inline const xComponentExtra kDefaultC = defaulted(&kTrue);
inline const xComponentInfo kRecordComponents[] = {
    {&xTypeInteger, "a", offsetof(Record, a), nullptr},
    {&xTypeCharstring, "b", offsetof(Record, b), &kOptionalB},
    {&xTypeBoolean, "c", offsetof(Record, c), &kDefaultC},
};
// The trailing 3 must match the number of entries in kRecordComponents, as the descriptor receives
// only a pointer to them.
inline const xStructDescriptor kRecord{base(scStruct, sizeof(Record), "Record", kDeep), kRecordComponents, 3};

// The size is written out: five Integers of four bytes make 20, so it must change together with
// the element count.
inline const xArrayDescriptor kInts5{base(scArray, 20, "Ints5"), &xTypeInteger, 5, &xTypeInteger, 1};
inline const xArrayDescriptor kTexts3{base(scArray, 3 * sizeof(SDL_Charstring), "Texts3", kDeep),
                                      &xTypeCharstring, 3, &xTypeInteger, 0};

// The list descriptors give the node size and the offset of the value but none for next, so next
// has to stay the first member.
struct IntNode {
  xListNode *next;
  SDL_Integer value;
};
struct TextNode {
  xListNode *next;
  SDL_Charstring value;
};
// As with next, the descriptor has no offset for multiplicity; only element is located, so the
// order of the first two members is fixed.
struct BagNode {
  xListNode *next;
  std::int32_t multiplicity;
  SDL_Charstring element;
};
inline const xListDescriptor kTextString{base(scString, sizeof(xListValue), "TextString", kDeep), &xTypeCharstring,
                                         sizeof(TextNode), offsetof(TextNode, value)};
inline const xListDescriptor kIntSet{base(scGPowerSet, sizeof(xListValue), "IntSet", kDeep), &xTypeInteger,
                                     sizeof(IntNode), offsetof(IntNode, value)};
inline const xListDescriptor kTextBag{base(scBag, sizeof(xListValue), "TextBag", kDeep), &xTypeCharstring,
                                      sizeof(BagNode), offsetof(BagNode, element)};

struct LInts {
  std::int32_t length;
  SDL_Integer slots[4];
};
// The slots lie inside the value and hold no pointers, so the heap and deep-assign flags are not
// set.
inline const xLStringDescriptor kLInts{base(scLString, sizeof(LInts), "LInts", xtfDeepEqual), &xTypeInteger, 4,
                                       offsetof(LInts, slots)};

struct GNode {
  xListNode *next;
  SDL_Integer index;
  SDL_Charstring element;
};
struct GArray {
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
  SDL_Charstring others;
};
// Index and element are located within a node, but others within the array value itself, so the
// offsets refer to two different structs.
inline const xGArrayDescriptor kSparse{base(scGArray, sizeof(GArray), "Sparse", kDeep), &xTypeInteger,
                                       &xTypeCharstring, sizeof(GNode), offsetof(GNode, index),
                                       offsetof(GNode, element), offsetof(GArray, others)};

struct Variant {
  std::int32_t tag;
  std::int32_t pad;
  union {
    SDL_Integer i;
    SDL_Boolean b;
    SDL_Charstring s;
  };
};
inline const xAlternativeInfo kVariantAlternatives[] = {
    {&xTypeInteger, "i"}, {&xTypeBoolean, "b"}, {&xTypeCharstring, "s"}};
// Union members share one address, so the offset of i serves for b and s as well.
inline const xUnionDescriptor kVariant{base(scUnion, sizeof(Variant), "Variant", kDeep), kVariantAlternatives, 3,
                                       offsetof(Variant, i), 4, &xTypeInteger};
// Uses the same layout and alternatives as kVariant, but a different sort class and a null pointer
// where kVariant names xTypeInteger.
inline const xUnionDescriptor kPick{base(scChoice, sizeof(Variant), "Pick", kDeep), kVariantAlternatives, 3,
                                    offsetof(Variant, i), 4, nullptr};

// Values are not table positions: blue is entry 2 but has the value 5, and 2 to 4 have no literal.
// The names blue and bluish share their first three letters.
inline const xLiteralInfo kColours[] = {{0, "red"}, {1, "green"}, {5, "blue"}, {6, "bluish"}};
inline const xEnumDescriptor kColour{base(scEnum, 1, "Colour"), nullptr, 4, kColours};
inline const xSyntypeDescriptor kSmallInt{base(scSyntype, 4, "SmallInt"), &xTypeInteger};
inline const xPowerSetDescriptor kIntPowerSet{base(scPowerSet, 8, "Ints"), &kSmallInt, 40, 1};

// Both reference sorts are a single pointer in size; only the owning one carries the deep flags.
inline const xRefDescriptor kOwnRecord{base(scOwn, sizeof(void *), "OwnRecord", kDeep), &kRecord};
inline const xRefDescriptor kIntRef{base(scRef, sizeof(void *), "IntRef"), &xTypeInteger};
// A struct of two references to Integers (new and old in one value).
struct TwoRefs {
  SDL_Integer *first;
  SDL_Integer *second;
};
inline const xComponentInfo kTwoRefComponents[] = {
    {&kIntRef, "first", offsetof(TwoRefs, first), nullptr},
    {&kIntRef, "second", offsetof(TwoRefs, second), nullptr},
};
inline const xStructDescriptor kTwoRefs{base(scStruct, sizeof(TwoRefs), "TwoRefs"), kTwoRefComponents, 2};

inline const xTypeDescriptor kEmpty = base(scEmptyType, 4, "Empty");
inline const xTypeDescriptor kUserdef = base(scUserdef, 6, "Raw");
inline const xTypeDescriptor kShortInt = base(scShortInt, 2, "ShortInt");
inline const xTypeDescriptor kUnsignedInt = base(scUnsignedInt, 4, "UnsignedInt");
// Reuses the array descriptor, but its size is that of one pointer, not of three Integers, so the
// elements are not stored in the value itself.
inline const xArrayDescriptor kBuffer{base(scComBuf, sizeof(void *), "Buffer"), &xTypeInteger, 3, &xTypeInteger, 0};

}  // namespace rs
