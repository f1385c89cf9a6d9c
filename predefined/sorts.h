// Sorts over the kernel's type descriptors (kernel/types.h, included here
// for every user of sorts): the names of sorts for messages and listings,
// tag access, and the value layouts of the predefined sorts.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"
#include "kernel/time.h"
#include "kernel/types.h"

// Is the code one of the predefined sorts (128..146)?
inline constexpr bool xIsPredefinedClass(std::int32_t c) { return c >= scInteger && c <= scObjectIdentifier; }
// The text the symbol-table listing prints after "Sort <name> " for a class
// without class-specific parameters ("xPredef", "xEnum", ...); null for the
// classes whose listing takes names or numbers (arrays, strings, ...) and
// for unassigned codes.
const char *xSortClassListingWord(std::int32_t sortClass);

// Names of sorts for messages and listings, "" where there is none: the
// descriptor's own name; the name of the sort's symbol-table node (the
// descriptor's when it has no node); the name of a variable's sort node
// (its descriptor's when it has no node).
const char *xSortName(const xTypeDescriptor *type);
const char *xSortTableName(const xTypeDescriptor *type);
const char *xVariableSortName(const xVariableNode *variable);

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
