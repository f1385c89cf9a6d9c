/*
 * Checks the C sorts of the ctypes package: their registration in the symbol table, their nodes
 * and descriptors, their constructors and the conversions between Charstar and Charstring. The
 * registration test starts the kernel through startWithModel, whose hook reads gSystem and
 * gRegistrations while xStart runs. The other tests call the package directly without a start of
 * their own, the constructor ones mostly through checkConstructor. The conversion tests rest on
 * the marker in a Charstring's first byte, which decides who releases it: T for a temporary, V for
 * a held value, L for a literal.
 */
#include "model/ctypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

namespace {

// The registration hook captures nothing, so it reaches this node and the count below as globals.
// The parent link already names the root; the sibling link is left for xRegisterNode to make.
xSystemNode gSystem{{xEntityKind::System, nullptr, nullptr, &xSymbolTableRoot, "digest_request"}, nullptr, 0, 0, 0};
int gRegistrations = 1;  // xRegisterCtypes calls per model registration

// Gives the names in sibling order, so the tests can check a node's position as well as its
// presence.
std::vector<std::string> childNames(const xEntityNode *node) {
  std::vector<std::string> names;
  // Bounded, so that a child list linked into a cycle fails instead of hanging.
  for (const xEntityNode *n = node->firstChild; n && names.size() < 100; n = n->nextSibling) names.push_back(n->name);
  return names;
}

// Starts the kernel with a model whose registration puts its system node
// first and then the package, as generated code does.
void startWithModel(int registrations) {
  // Hooks left by an earlier start are dropped first. The count must be set before xStart, because
  // the hook reads it during the start.
  xResetHooks();
  gRegistrations = registrations;
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = [] {
    xRegisterNode(&gSystem);
    for (int i = 0; i < gRegistrations; ++i) xRegisterCtypes();
  };
  xStart(0, nullptr);
}

// One, two or three xRegisterCtypes calls must leave the same table: the system next to last,
// ctypes last and present once.
TEST(CtypesRegistration, PackageAndSortsOnceAfterTheSystem) {
  for (int registrations : {1, 2, 3}) {
    SCOPED_TRACE(registrations);
    startWithModel(registrations);
    const std::vector<std::string> root = childNames(&xSymbolTableRoot);
    // Guards the index below: with fewer than two names, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(root.size(), 2u);
    EXPECT_EQ(root[root.size() - 2], "digest_request");
    EXPECT_EQ(root.back(), "ctypes");
    EXPECT_EQ(std::count(root.begin(), root.end(), "ctypes"), 1);
    // The order of the sorts is checked too. It is not the order of their class numbers, which
    // begin with ShortInt at 150.
    EXPECT_EQ(childNames(&xCtypesPackage),
              (std::vector<std::string>{"Charstar", "Voidstar", "Voidstarstar", "ShortInt", "LongInt",
                                        "UnsignedShortInt", "UnsignedInt", "UnsignedLongInt", "Float"}));
    EXPECT_EQ(xCtypesPackage.kind, xEntityKind::Package);
    EXPECT_EQ(xCtypesPackage.parent, &xSymbolTableRoot);
  }
  // A kernel started again begins a new symbol table, which gets the
  // package again (once).
  startWithModel(1);
  EXPECT_EQ(childNames(&xSymbolTableRoot).back(), "ctypes");
  // Nine again, not eighteen: the package node is the same object in each start, so its old
  // children must not stay linked beside the new ones.
  EXPECT_EQ(childNames(&xCtypesPackage).size(), 9u);
  xResetHooks();
}

// Node and descriptor must point at each other and agree on name and size. LongInt and
// UnsignedLongInt have 4 bytes even where a C long has 8, while the address sorts follow the
// platform's pointer size.
TEST(CtypesSorts, NodesAndDescriptors) {
  struct Row {
    xSortNode *node;
    const xTypeDescriptor *type;
    const char *name;
    std::int32_t sortClass;
    std::size_t size;
    const xTypeDescriptor *referenced;  // Charstar and Voidstarstar
  };
  const Row rows[] = {
      {&xSortShortInt, &xTypeShortInt, "ShortInt", 150, 2, nullptr},
      {&xSortLongInt, &xTypeLongInt, "LongInt", 151, 4, nullptr},
      {&xSortUnsignedShortInt, &xTypeUnsignedShortInt, "UnsignedShortInt", 152, 2, nullptr},
      {&xSortUnsignedInt, &xTypeUnsignedInt, "UnsignedInt", 153, 4, nullptr},
      {&xSortUnsignedLongInt, &xTypeUnsignedLongInt, "UnsignedLongInt", 154, 4, nullptr},
      {&xSortFloat, &xTypeFloat, "Float", 155, 4, nullptr},
      {&xSortCharstar, &xTypeCharstar, "Charstar", 156, sizeof(void *), &xTypeCharacter},
      {&xSortVoidstar, &xTypeVoidstar, "Voidstar", 157, sizeof(void *), nullptr},
      {&xSortVoidstarstar, &xTypeVoidstarstar, "Voidstarstar", 158, sizeof(void *), &xTypeVoidstar},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.node->name, r.name);
    EXPECT_EQ(r.node->kind, xEntityKind::Sort);
    EXPECT_EQ(r.node->parent, &xCtypesPackage);
    EXPECT_EQ(r.node->rangeTestFn, nullptr);
    EXPECT_EQ(r.node->sortTypeCode, 1);
    EXPECT_EQ(r.node->componentSort, nullptr);
    EXPECT_EQ(r.node->baseSort, nullptr);
    EXPECT_EQ(r.node->lowValue, 0);
    EXPECT_EQ(r.node->highValue, 0);
    EXPECT_EQ(r.node->valueSize, static_cast<std::int32_t>(r.size));
    EXPECT_EQ(r.node->typeDescriptor, r.type);

    EXPECT_EQ(r.type->sortClass, r.sortClass);
    EXPECT_EQ(r.type->typeFlags, 0);
    EXPECT_EQ(r.type->valueSize, static_cast<std::int32_t>(r.size));
    EXPECT_EQ(r.type->ops, nullptr);
    EXPECT_STREQ(r.type->name, r.name);
    EXPECT_EQ(r.type->scope, &xCtypesPackage);
    EXPECT_EQ(r.type->sortNode, r.node);
    // The cast to xRefDescriptor is made just for the rows that name a referenced sort; the number
    // sorts have none to look up.
    if (r.referenced) {
      EXPECT_EQ(static_cast<const xRefDescriptor *>(r.type)->referenced, r.referenced);
    }
  }
}

// Each constructor writes exactly the sort's width: the bytes around the
// result keep their guard pattern.
template <typename T, typename V>
void checkConstructor(T *(*make)(V, T *), V value, T expected) {
  // Eight guard bytes lie on each side of the value. For a 2-byte sort the area has 18 bytes, the
  // value takes bytes 8 and 9, and the other 16 must still read 0xA5.
  unsigned char area[sizeof(T) + 16];
  std::memset(area, 0xA5, sizeof area);
  T *result = reinterpret_cast<T *>(area + 8);
  // A constructor returns the address it was given, so that a call can be used as an expression.
  EXPECT_EQ(make(value, result), result);
  T stored;
  std::memcpy(&stored, area + 8, sizeof(T));
  EXPECT_EQ(stored, expected);
  for (std::size_t i = 0; i < sizeof area; ++i) {
    if (i < 8 || i >= 8 + sizeof(T)) {
      EXPECT_EQ(area[i], 0xA5) << "byte " << i << " outside the value was written";
    }
  }
}

TEST(CtypesConstructors, IntegersStoreTheLowOrderBitsOfTheirWidth) {
  struct Case {
    std::int64_t value;
    SDL_ShortInt shortInt;
    SDL_LongInt longInt;
    SDL_UnsignedShortInt ushort;
    SDL_UnsignedInt uint;
  };
  // 70000 is 0x11170, whose low 16 bits 0x1170 are 4464 in both short sorts. 32768 sets the top
  // bit of 16 and so reads as -32768 when signed. 4294967295 has all 32 low bits set, which gives
  // -1 in LongInt and 65535 in UnsignedShortInt.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1234, 1234, 1234, 1234, 1234},
      {-1, -1, -1, 65535, 4294967295u},
      {32767, 32767, 32767, 32767, 32767},
      {32768, -32768, 32768, 32768, 32768},
      {70000, 4464, 70000, 4464, 70000},
      {-32768, -32768, -32768, 32768, 4294934528u},
      {2147483647, -1, 2147483647, 65535, 2147483647u},
      {4294967295LL, -1, -1, 65535, 4294967295u},
      {-2147483648LL, 0, -2147483647 - 1, 0, 2147483648u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    checkConstructor<SDL_ShortInt, std::int64_t>(xMakeShortInt, c.value, c.shortInt);
    checkConstructor<SDL_LongInt, std::int64_t>(xMakeLongInt, c.value, c.longInt);
    checkConstructor<SDL_UnsignedShortInt, std::int64_t>(xMakeUnsignedShortInt, c.value, c.ushort);
    checkConstructor<SDL_UnsignedInt, std::int64_t>(xMakeUnsignedInt, c.value, c.uint);
    // UnsignedLongInt is as wide as UnsignedInt, so both share the uint column.
    checkConstructor<SDL_UnsignedLongInt, std::int64_t>(xMakeUnsignedLongInt, c.value, c.uint);
  }
}

TEST(CtypesConstructors, FloatAndAddresses) {
  // The template arguments are spelled out because deduction from a nullptr or an array argument
  // would fail further down. 0.5 and -3.25 are exact in a float; 0.1 has to be rounded to the
  // nearest one; 1e300 is beyond its range and becomes an infinity that keeps the sign.
  checkConstructor<SDL_Float, SDL_Real>(xMakeFloat, 0.5, 0.5f);
  checkConstructor<SDL_Float, SDL_Real>(xMakeFloat, 0.1, 0.1f);
  checkConstructor<SDL_Float, SDL_Real>(xMakeFloat, -3.25, -3.25f);
  checkConstructor<SDL_Float, SDL_Real>(xMakeFloat, 1e300, std::numeric_limits<float>::infinity());
  checkConstructor<SDL_Float, SDL_Real>(xMakeFloat, -1e300, -std::numeric_limits<float>::infinity());
  SDL_Float f = 0;
  // NaN is unequal to itself, so the equality check in checkConstructor could not pass and the
  // value is tested with isnan.
  xMakeFloat(std::nan(""), &f);
  EXPECT_TRUE(std::isnan(f));

  char text[] = "abc";
  // Addresses are compared, not texts: the constructor has to store the pointer itself, null
  // included, without copying what it points to.
  checkConstructor<SDL_Charstar, SDL_Charstar>(xMakeCharstar, text, text);
  checkConstructor<SDL_Charstar, SDL_Charstar>(xMakeCharstar, nullptr, nullptr);
  int target = 0;
  checkConstructor<SDL_Voidstar, SDL_Voidstar>(xMakeVoidstar, &target, &target);
  SDL_Voidstar pointer = &target;
  checkConstructor<SDL_Voidstarstar, SDL_Voidstarstar>(xMakeVoidstarstar, &pointer, &pointer);
}

// Null and "" both become the null Charstring; other texts get a T in front. The caller owns the
// result and releases it with xValueFree, which is called for the null result as well.
TEST(CtypesConversions, CharstarToCharstringMakesATemporary) {
  struct Case {
    const char *text;
    const char *expected;  // the Charstring's text, marker included; null for empty
  };
  const Case cases[] = {
      {nullptr, nullptr},
      {"", nullptr},
      {"a", "Ta"},
      {"alice@example.com", "Talice@example.com"},
      {"\xff\x80 high bytes", "T\xff\x80 high bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    SDL_Charstring s = xCharstarToCharstring(c.text);
    if (!c.expected) {
      EXPECT_EQ(s, nullptr);
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s, c.expected);
      EXPECT_NE(s + 1, c.text) << "a copy, not the caller's text";
      EXPECT_FALSE(xValueIsHeld(&s, &xTypeCharstring));
    }
    xValueFree(&s, &xTypeCharstring);
  }
  // A long text is copied in full.
  const std::string longText(5000, 'x');
  SDL_Charstring s = xCharstarToCharstring(longText.c_str());
  ASSERT_NE(s, nullptr);
  // The length is taken after the marker byte, hence 5000 and not 5001.
  EXPECT_EQ(std::strlen(s + 1), 5000u);
  xValueFree(&s, &xTypeCharstring);
}

TEST(CtypesConversions, CharstringToCharstarReleasesOnlyTemporaries) {
  // Empty Charstrings in both representations give a string of length 0.
  char heldEmpty[] = "V";
  // An empty Charstring is either null or a lone marker. The held one is a local array, so a
  // conversion that tried to release it would free memory that never came from the allocator.
  for (SDL_Charstring empty : {static_cast<char *>(nullptr), heldEmpty}) {
    SDL_Charstar out = xCharstringToCharstar(empty);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    // The result belongs to the caller even when it is empty, and xFreeCharstar also sets the
    // caller's pointer to null.
    xFreeCharstar(&out);
    EXPECT_EQ(out, nullptr);
  }
  // Two bytes hold the marker and the terminator. Just the marker is written here, so the test
  // counts on the second byte from xAlloc being zero.
  SDL_Charstring tempEmpty = static_cast<char *>(xAlloc(2));
  tempEmpty[0] = 'T';
  SDL_Charstar out = xCharstringToCharstar(tempEmpty);  // released by the conversion
  EXPECT_STREQ(out, "");
  xFreeCharstar(&out);

  // A held Charstring and a literal stay valid and unchanged.
  SDL_Charstring held = xCharstarToCharstring("alice");
  // Changing the marker from T to V turns the temporary into a held value, which the conversion
  // must leave alone; the test therefore releases it itself below.
  held[0] = 'V';
  out = xCharstringToCharstar(held);
  EXPECT_STREQ(out, "alice");
  EXPECT_STREQ(held, "Valice") << "a held Charstring is not released";
  EXPECT_NE(out, held + 1);
  xFreeCharstar(&out);
  xValueFree(&held, &xTypeCharstring);

  // A literal lies in static storage, so neither the conversion nor the test may release it.
  static char literal[] = "Lsip:";
  out = xCharstringToCharstar(literal);
  EXPECT_STREQ(out, "sip:");
  EXPECT_STREQ(literal, "Lsip:");
  xFreeCharstar(&out);

  // A temporary is consumed: the leak checker of the sanitizer build would
  // report it otherwise, and the result does not share its storage.
  SDL_Charstring temp = xCharstarToCharstring("example.com");
  out = xCharstringToCharstar(temp);
  EXPECT_STREQ(out, "example.com");
  xFreeCharstar(&out);

  // Round trip through both conversions.
  const char *original = "realm \"x\"\t\n";
  // The outer call consumes the temporary made by the inner one, which leaves just the final
  // Charstar to free.
  SDL_Charstar back = xCharstringToCharstar(xCharstarToCharstring(original));
  EXPECT_STREQ(back, original);
  xFreeCharstar(&back);
}

}  // namespace
