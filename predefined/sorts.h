// Type information of sorts: the per-sort descriptor that every generic
// value operation works from, the class codes, and the value layouts of the
// predefined sorts.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"
#include "kernel/time.h"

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

// Is the code one of the predefined sorts (128..146)?
inline constexpr bool xIsPredefinedClass(std::int32_t c) { return c >= scInteger && c <= scObjectIdentifier; }
// The text the symbol-table listing prints after "Sort <name> " for a class
// without class-specific parameters ("xPredef", "xEnum", ...); null for the
// classes whose listing takes names or numbers (arrays, strings, ...) and
// for unassigned codes.
const char *xSortClassListingWord(std::int32_t sortClass);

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

// Names of sorts for messages and listings, "" where there is none: the
// descriptor's own name; the name of the sort's symbol-table node (the
// descriptor's when it has no node); the name of a variable's sort node
// (its descriptor's when it has no node).
const char *xSortName(const xTypeDescriptor *type);
const char *xSortTableName(const xTypeDescriptor *type);
const char *xVariableSortName(const xVariableNode *variable);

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

// Tag, enumeration and discrete index access: 1 byte unsigned, 2 bytes
// signed, 4 bytes signed.
std::int32_t xGetTag(const void *address, std::int32_t size);
void xSetTag(void *address, std::int32_t size, std::int32_t value);

// ---------------------------------------------------------------------------
// Value layouts of the predefined sorts
// ---------------------------------------------------------------------------

using SDL_Integer = std::int32_t;
using SDL_Natural = std::int32_t;
using SDL_Real = double;
using SDL_Boolean = std::int32_t;
using SDL_Character = char;
using SDL_Bit = unsigned char;
using SDL_Octet = unsigned char;
using SDL_Time = xTime;
using SDL_Duration = xTime;
using SDL_PId = xPId;
using SDL_Null = std::int32_t;
// Heap text: marker ('T' temporary, 'V' held, 'L' literal), characters, NUL.
// Null is the empty string.
using SDL_Charstring = char *;

struct SDL_Bit_String {
  std::int32_t length;
  std::int32_t isAssigned;
  unsigned char *bits;  // one byte per bit (0 or 1), bit 0 first
};
using SDL_Octet_String = SDL_Bit_String;

// Node of a String, GPowerset, Bag or Object_identifier list; the element
// follows at the descriptor's elementOffset (for a Bag after a 32-bit
// multiplicity).
struct xListNode {
  xListNode *next;
};
struct xListValue {
  xListNode *first;
  xListNode *last;
  std::int32_t length;
  std::int32_t isAssigned;
};
using SDL_Object_Identifier = xListValue;

// A node of an Object_identifier (a String of Natural).
struct xObjectIdentifierNode {
  xListNode *next;
  SDL_Natural element;
};
