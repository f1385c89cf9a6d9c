/*
 * Builds the static symbol-table entries for a package of sorts that match C data types, and the
 * functions that make and convert their values. A sort node and its type descriptor point at each
 * other, and both name the package node, so the three form one linked set of static data.
 * Registration hands the nodes to the kernel, with the package as the mark that this has been
 * done. Text crosses the border in two forms: a Charstring has an ownership marker in byte 0, a
 * Charstar has none, and the two conversions add or strip it.
 */
#include "model/ctypes.h"

#include <cstring>
#include <limits>

#include "kernel/alloc.h"
#include "predefined/predefined.h"

namespace {
// The size comes from the C++ type itself, so the node and the descriptor of a sort agree:
// SDL_ShortInt gives 2, and SDL_UnsignedLongInt gives 4 in spite of its name.
template <typename T>
constexpr std::int32_t sizeOf() {
  return static_cast<std::int32_t>(sizeof(T));
}
}  // namespace

xPackageNode xCtypesPackage{{xEntityKind::Package, nullptr, nullptr, &xSymbolTableRoot, "ctypes"}, 0};

// Sort nodes: user-defined (code 1), no range test, no component or base
// sort, no bounds.
#define X_CTYPES_SORT(var, name, T, type)                                                           \
  xSortNode var {                                                                                   \
    {xEntityKind::Sort, nullptr, nullptr, &xCtypesPackage, name}, 0, nullptr, sizeOf<T>(), 1, nullptr, \
        nullptr, 0, 0, {0, 0}, &type                                                                \
  }

// The nodes take the addresses of descriptors defined further down; the extern declarations in the
// header make this circular reference possible.
X_CTYPES_SORT(xSortShortInt, "ShortInt", SDL_ShortInt, xTypeShortInt);
X_CTYPES_SORT(xSortLongInt, "LongInt", SDL_LongInt, xTypeLongInt);
X_CTYPES_SORT(xSortUnsignedShortInt, "UnsignedShortInt", SDL_UnsignedShortInt, xTypeUnsignedShortInt);
X_CTYPES_SORT(xSortUnsignedInt, "UnsignedInt", SDL_UnsignedInt, xTypeUnsignedInt);
X_CTYPES_SORT(xSortUnsignedLongInt, "UnsignedLongInt", SDL_UnsignedLongInt, xTypeUnsignedLongInt);
X_CTYPES_SORT(xSortFloat, "Float", SDL_Float, xTypeFloat);
X_CTYPES_SORT(xSortCharstar, "Charstar", SDL_Charstar, xTypeCharstar);
X_CTYPES_SORT(xSortVoidstar, "Voidstar", SDL_Voidstar, xTypeVoidstar);
X_CTYPES_SORT(xSortVoidstarstar, "Voidstarstar", SDL_Voidstarstar, xTypeVoidstarstar);
#undef X_CTYPES_SORT

// Serves the sorts that refer to no other sort. The last member points back to the sort node,
// closing the circle.
#define X_CTYPES_TYPE(var, cls, T, name, node) \
  const xTypeDescriptor var{cls, 0, sizeOf<T>(), nullptr, name, &xCtypesPackage, &node}

X_CTYPES_TYPE(xTypeShortInt, scShortInt, SDL_ShortInt, "ShortInt", xSortShortInt);
X_CTYPES_TYPE(xTypeLongInt, scLongInt, SDL_LongInt, "LongInt", xSortLongInt);
X_CTYPES_TYPE(xTypeUnsignedShortInt, scUnsignedShortInt, SDL_UnsignedShortInt, "UnsignedShortInt",
              xSortUnsignedShortInt);
X_CTYPES_TYPE(xTypeUnsignedInt, scUnsignedInt, SDL_UnsignedInt, "UnsignedInt", xSortUnsignedInt);
X_CTYPES_TYPE(xTypeUnsignedLongInt, scUnsignedLongInt, SDL_UnsignedLongInt, "UnsignedLongInt",
              xSortUnsignedLongInt);
X_CTYPES_TYPE(xTypeFloat, scFloat, SDL_Float, "Float", xSortFloat);
X_CTYPES_TYPE(xTypeVoidstar, scVoidstar, SDL_Voidstar, "Voidstar", xSortVoidstar);
#undef X_CTYPES_TYPE

// Charstar and Voidstarstar are written out because they need one more member than the macro
// fills: the descriptor of the sort they point to.
const xRefDescriptor xTypeCharstar{
    {scCharstar, 0, sizeOf<SDL_Charstar>(), nullptr, "Charstar", &xCtypesPackage, &xSortCharstar},
    &xTypeCharacter};
const xRefDescriptor xTypeVoidstarstar{
    {scVoidstarstar, 0, sizeOf<SDL_Voidstarstar>(), nullptr, "Voidstarstar", &xCtypesPackage, &xSortVoidstarstar},
    &xTypeVoidstar};

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void xRegisterCtypes() {
  if (xRegisteredAtRoot(&xCtypesPackage)) return;  // once per symbol table
  // The package goes first, so the parent is registered before its sorts. The test above looks at
  // the package alone, which is enough because the ten nodes are registered together.
  xEntityNode *const order[] = {&xCtypesPackage,        &xSortCharstar,    &xSortVoidstar,
                                &xSortVoidstarstar,     &xSortShortInt,    &xSortLongInt,
                                &xSortUnsignedShortInt, &xSortUnsignedInt, &xSortUnsignedLongInt,
                                &xSortFloat};
  for (xEntityNode *n : order) xRegisterNode(n);
}

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------

// Conversion of an integer to a narrower integer type keeps the low-order
// bits (two's complement), so out-of-range values wrap instead of being
// undefined.
SDL_ShortInt *xMakeShortInt(std::int64_t value, SDL_ShortInt *result) {
  *result = static_cast<SDL_ShortInt>(value);
  return result;
}

// 2147483648 does not fit and becomes -2147483648.
SDL_LongInt *xMakeLongInt(std::int64_t value, SDL_LongInt *result) {
  *result = static_cast<SDL_LongInt>(value);
  return result;
}

// -1 becomes 65535, and 65536 becomes 0.
SDL_UnsignedShortInt *xMakeUnsignedShortInt(std::int64_t value, SDL_UnsignedShortInt *result) {
  *result = static_cast<SDL_UnsignedShortInt>(value);
  return result;
}

// -1 becomes 4294967295.
SDL_UnsignedInt *xMakeUnsignedInt(std::int64_t value, SDL_UnsignedInt *result) {
  *result = static_cast<SDL_UnsignedInt>(value);
  return result;
}

// This sort is 32 bits wide like UnsignedInt, so 4294967296 becomes 0.
SDL_UnsignedLongInt *xMakeUnsignedLongInt(std::int64_t value, SDL_UnsignedLongInt *result) {
  *result = static_cast<SDL_UnsignedLongInt>(value);
  return result;
}

// With IEEE single and double precision every double lies between two
// adjacent floats (the infinities included), so the conversion rounds and
// never overflows into undefined behaviour.
static_assert(std::numeric_limits<SDL_Float>::is_iec559 && std::numeric_limits<SDL_Real>::is_iec559,
              "Float and Real are IEEE 754 single and double");
// Precision can be lost even inside the range: 0.1 as a Float, widened back to Real, no longer
// equals the Real 0.1.
SDL_Float *xMakeFloat(SDL_Real value, SDL_Float *result) {
  *result = static_cast<SDL_Float>(value);
  return result;
}

// Only the pointer is stored. The result and the argument then share the same bytes, so the text
// must be released through just one of them.
SDL_Charstar *xMakeCharstar(SDL_Charstar value, SDL_Charstar *result) {
  *result = value;
  return result;
}

SDL_Voidstar *xMakeVoidstar(SDL_Voidstar value, SDL_Voidstar *result) {
  *result = value;
  return result;
}

SDL_Voidstarstar *xMakeVoidstarstar(SDL_Voidstarstar value, SDL_Voidstarstar *result) {
  *result = value;
  return result;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

SDL_Charstring xCharstarToCharstring(const char *text) {
  // The null test comes first because strlen must not be given a null pointer.
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length == 0) return nullptr;
  // "abc" takes 5 bytes, with the text starting at index 1.
  auto *result = static_cast<char *>(xAlloc(length + 2));  // marker, characters, NUL
  // 'T' marks the string as temporary; xCharstringToCharstar looks for this marker to decide
  // whether to release its argument.
  result[0] = 'T';
  std::memcpy(result + 1, text, length);
  return result;
}

SDL_Charstar xCharstringToCharstar(SDL_Charstring text) {
  // Null and a text holding only its marker are both the empty string.
  const char *chars = text && text[0] ? text + 1 : "";
  const std::size_t length = std::strlen(chars);
  // One byte more than the text even when it is empty, so an empty Charstring still yields a block
  // that xFreeCharstar can release.
  auto *result = static_cast<char *>(xAlloc(length + 1));
  std::memcpy(result, chars, length);
  // The release must follow the copy, because chars points into text. The parameter is a copy of
  // the caller's pointer, so after passing a temporary the caller must not use its own pointer
  // again.
  if (text && text[0] == 'T') xFreeOf(text);
  return result;
}

// Works on the caller's variable, not on a copy of it, so text itself must not be null.
void xFreeCharstar(SDL_Charstar *text) { xFreeOf(*text); }
