// Type descriptors: the per-sort record (class code, flags, value size,
// optional per-sort operations, names) that every generic value operation
// works from, the class codes, the class-specific descriptor layouts and
// the walk through syntypes to the sort that gives a value its layout.
// The kernel walks values by them (owned data); the predefined sorts, the
// value operations, the reader and the writer build on them.
#pragma once
#include <cstdint>

#include "kernel/entity.h"

enum xSortClass : std::int32_t {
  scInteger = 128,
  scReal = 129,
  scNatural = 130,
  scBoolean = 131,
  scCharacter = 132,
  scTime = 133,
  scDuration = 134,
  scPId = 135,
  scCharstring = 136,
  scBit = 137,
  scBitString = 138,
  scOctet = 139,
  scOctetString = 140,
  scIA5String = 141,
  scNumericString = 142,
  scPrintableString = 143,
  scVisibleString = 144,
  scNull = 145,
  scObjectIdentifier = 146,
  scShortInt = 150,
  scLongInt = 151,
  scUnsignedShortInt = 152,
  scUnsignedInt = 153,
  scUnsignedLongInt = 154,
  scFloat = 155,
  scCharstar = 156,
  scVoidstar = 157,
  scVoidstarstar = 158,
  scSyntype = 170,
  scInherits = 171,
  scEnum = 172,
  scStruct = 173,
  scUnion = 174,
  scUnionC = 175,
  scChoice = 176,
  scChoicePresent = 177,
  scPowerSet = 178,
  scGPowerSet = 179,
  scBag = 180,
  scString = 181,
  scLString = 182,
  scArray = 183,
  scCarray = 184,
  scGArray = 185,
  scOwn = 186,
  scOref = 187,
  scRef = 188,
  scUserdef = 189,
  scEmptyType = 190,
  scComBuf = 191,
};

// typeFlags bits
inline constexpr std::int32_t xtfHeap = 1;        // values own heap storage
inline constexpr std::int32_t xtfDeepEqual = 2;   // equality is not a byte comparison
inline constexpr std::int32_t xtfDeepAssign = 4;  // assignment is not a byte copy
inline constexpr std::int32_t xtfInit = 8;        // default value is not all-zero bytes

struct xTextBuffer;

// Per-sort replacements of the generic operations; each slot may be null.
// The slot order is fixed: assign, equal, free, write, read.
struct xTypeOps {
  void *(*assign)(void *destination, const void *source, std::int32_t flags);
  std::int32_t (*equal)(const void *a, const void *b);
  void (*free)(void *value);
  void (*write)(xTextBuffer *out, const void *value);
  std::int32_t (*read)(void *value);
};
static_assert(sizeof(xTypeOps) == 5 * sizeof(void (*)()), "xTypeOps has exactly five slots");

struct xTypeDescriptor {
  std::int32_t sortClass;  // xSortClass
  std::int32_t typeFlags;
  std::int32_t valueSize;
  const xTypeOps *ops;
  const char *name;
  xEntityNode *scope;
  xSortNode *sortNode;
};

// scSyntype, scInherits
struct xSyntypeDescriptor : xTypeDescriptor {
  const xTypeDescriptor *parent;
};

struct xLiteralInfo {
  std::int32_t value;
  const char *name;
};
// scEnum, scChoicePresent
struct xEnumDescriptor : xTypeDescriptor {
  const xTypeDescriptor *underlying;
  std::int32_t literalCount;
  const xLiteralInfo *literals;
};

struct xComponentExtra {
  // Ordinary component: offset of the present flag (0 = not optional) and
  // the default value.  Bit field: get and set functions.
  union {
    std::int32_t presentOffset;
    std::int32_t (*getFn)(const void *structValue);
  };
  union {
    const void *defaultValue;
    void (*setFn)(void *structValue, std::int32_t value);
  };
};
struct xComponentInfo {
  const xTypeDescriptor *type;
  const char *name;
  std::int32_t offset;  // -1: bit field
  const xComponentExtra *extra;
};
// scStruct
struct xStructDescriptor : xTypeDescriptor {
  const xComponentInfo *components;
  std::int32_t componentCount;
};

struct xAlternativeInfo {
  const xTypeDescriptor *type;
  const char *name;
};
// scUnion, scChoice
struct xUnionDescriptor : xTypeDescriptor {
  const xAlternativeInfo *alternatives;
  std::int32_t alternativeCount;
  std::int32_t valueOffset;
  std::int32_t tagSize;  // 1, 2 or 4
  const xTypeDescriptor *tagDescriptor;
};
// scUnionC
struct xUnionCDescriptor : xTypeDescriptor {
  const xAlternativeInfo *alternatives;
  std::int32_t alternativeCount;
};
// scPowerSet
struct xPowerSetDescriptor : xTypeDescriptor {
  const xTypeDescriptor *element;
  std::int32_t bitCount;
  std::int32_t lowest;
};
// scString, scGPowerSet, scBag, scObjectIdentifier
struct xListDescriptor : xTypeDescriptor {
  const xTypeDescriptor *element;
  std::int32_t nodeSize;
  std::int32_t elementOffset;
};
// scLString
struct xLStringDescriptor : xTypeDescriptor {
  const xTypeDescriptor *element;
  std::int32_t maxLength;
  std::int32_t elementsOffset;
};
// scArray, scCarray, scComBuf
struct xArrayDescriptor : xTypeDescriptor {
  const xTypeDescriptor *element;
  std::int32_t length;
  const xTypeDescriptor *index;
  std::int32_t lowest;
};
// scGArray
struct xGArrayDescriptor : xTypeDescriptor {
  const xTypeDescriptor *index;
  const xTypeDescriptor *element;
  std::int32_t nodeSize;
  std::int32_t indexOffset;
  std::int32_t elementOffset;
  std::int32_t othersOffset;
};
// scOwn, scOref, scRef, scCharstar, scVoidstarstar
struct xRefDescriptor : xTypeDescriptor {
  const xTypeDescriptor *referenced;
};

// Follows scSyntype and scInherits descriptors to the first descriptor of
// another class.
const xTypeDescriptor *xResolveType(const xTypeDescriptor *type);

// The same walk for an operation that a sort may define itself: at each
// step, the descriptor's ops entry selected by `slot` (e.g.
// &xTypeOps::write) wins.  Returns the resolved descriptor with *ops null,
// or null with *ops set to the ops whose entry is to be called (both null
// when the chain breaks off).
template <typename Slot>
const xTypeDescriptor *xResolveTypeFor(const xTypeDescriptor *type, Slot slot, const xTypeOps **ops) {
  *ops = nullptr;
  while (type) {
    if (type->ops && type->ops->*slot) {
      *ops = type->ops;
      return nullptr;
    }
    if (type->sortClass != scSyntype && type->sortClass != scInherits) return type;
    type = static_cast<const xSyntypeDescriptor *>(type)->parent;
  }
  return nullptr;
}
