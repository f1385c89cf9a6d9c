/*
 * Runs the descriptor-driven value operations, which default, assign, compare, release and make
 * values, on small sorts defined here. A descriptor ties a C++ struct to its sort through sizes,
 * offsets and element types, and the operations work from that alone. The tests turn on ownership:
 * a text marked 'T' is a temporary that may be taken over or used up, one marked 'V' is held by a
 * variable and must be copied, and 'L' marks a literal. Results are judged by which pointers
 * moved, were copied or became null. The fixture captures error reports and checks that no owned
 * data remains.
 */
#include "predefined/values.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "capture.h"
#include "kernel/alloc.h"
#include "kernel/owned.h"
#include "kernel/report.h"
#include "predefined/predefined.h"

namespace {

// Used for the sorts that reach heap data. Flags and LStr leave out xtfHeap, as they have nothing
// to release, and the Integer array has no flags at all.
constexpr std::int32_t kHeapAll = xtfHeap | xtfDeepEqual | xtfDeepAssign;

char *text(const char *s, char marker = 'T') {
  const std::size_t n = std::strlen(s);
  // Two extra bytes hold the marker and the terminator: "abc" takes five bytes, T a b c and the
  // zero. The block must later be released or be used up by an operation.
  char *t = static_cast<char *>(xAlloc(n + 2));
  t[0] = marker;
  std::memcpy(t + 1, s, n + 1);
  return t;
}
// Skips the marker. A null pointer and a text with just its marker both give "".
std::string str(const char *t) { return t ? std::string(t + 1) : std::string(); }

// --- a struct: defaulted Integer, two bit fields, optional Charstring ---
struct Rec {
  std::int32_t number;  // default 7
  // low takes bits 0 to 3 and high bits 4 to 7, so the setters must each keep the other half.
  unsigned char bits;   // bit fields low and high
  char *name;           // optional
  // Presence is kept apart from the pointer, since a null name is also how an empty text is
  // stored.
  std::int32_t namePresent;
};
// The component table keeps the address of this default, so it must have static storage.
const SDL_Integer kSeven = 7;
std::int32_t getLow(const void *v) { return static_cast<const Rec *>(v)->bits & 0x0F; }
// Clears the lower half and puts in x cut to four bits: with bits 0x20 and x 9 the result is 0x29.
void setLow(void *v, std::int32_t x) { auto *r = static_cast<Rec *>(v); r->bits = static_cast<unsigned char>((r->bits & 0xF0) | (x & 0x0F)); }
std::int32_t getHigh(const void *v) { return static_cast<const Rec *>(v)->bits >> 4; }
// The cast back to a byte cuts off what the shift moves past bit 7, so x needs no mask here.
void setHigh(void *v, std::int32_t x) { auto *r = static_cast<Rec *>(v); r->bits = static_cast<unsigned char>((r->bits & 0x0F) | (x << 4)); }

// For a component with its own storage. number passes 0 because it has no presence flag, and name
// passes the offset of namePresent.
xComponentExtra makeExtra(std::int32_t presentOffset, const void *def) {
  xComponentExtra e{};
  e.presentOffset = presentOffset;
  e.defaultValue = def;
  return e;
}
// A bit field has no address of its own, so it is reached through a getter and a setter. Its table
// row has -1 where the others have an offset.
xComponentExtra makeBitExtra(std::int32_t (*get)(const void *), void (*set)(void *, std::int32_t)) {
  xComponentExtra e{};
  e.getFn = get;
  e.setFn = set;
  return e;
}
const xComponentExtra kNumberExtra = makeExtra(0, &kSeven);
const xComponentExtra kNameExtra = makeExtra(offsetof(Rec, namePresent), nullptr);
const xComponentExtra kLowExtra = makeBitExtra(getLow, setLow);
const xComponentExtra kHighExtra = makeBitExtra(getHigh, setHigh);
// The order of the rows is also the order in which xMakeValue expects its arguments.
const xComponentInfo kRecComponents[] = {
    {&xTypeInteger, "number", offsetof(Rec, number), &kNumberExtra},
    {&xTypeInteger, "low", -1, &kLowExtra},
    {&xTypeInteger, "high", -1, &kHighExtra},
    {&xTypeCharstring, "name", offsetof(Rec, name), &kNameExtra},
};
// The 4 at the end must match the number of rows in the table. This is the one sort here with a
// default component value and with xtfInit.
const xStructDescriptor kRecType{{scStruct, kHeapAll | xtfInit, sizeof(Rec), nullptr, "Rec", nullptr, nullptr},
                                 kRecComponents, 4};

// A struct whose first members are bit fields.
struct Flags {
  unsigned char bits;
  // Named padding lets a test change the bytes between the bit fields and count, which starts at
  // offset 4.
  unsigned char pad[3];
  std::int32_t count;
};
std::int32_t getFlagBits(const void *v) { return static_cast<const Flags *>(v)->bits; }
void setFlagBits(void *v, std::int32_t x) { static_cast<Flags *>(v)->bits = static_cast<unsigned char>(x); }
const xComponentExtra kFlagExtra = makeBitExtra(getFlagBits, setFlagBits);
// The first row has no offset, so the bit-field area is what lies before count, bytes 0 to 3.
const xComponentInfo kFlagsComponents[] = {
    {&xTypeInteger, "f", -1, &kFlagExtra},
    {&xTypeInteger, "count", offsetof(Flags, count), nullptr},
};
const xStructDescriptor kFlagsType{{scStruct, xtfDeepEqual | xtfDeepAssign, sizeof(Flags), nullptr, "Flags", nullptr, nullptr},
                                   kFlagsComponents, 2};

// A choice of Integer or Charstring.
struct Choice {
  // The tag is an index into the alternatives table below: 0 selects i and 1 selects s.
  std::int32_t tag;
  union {
    SDL_Integer i;
    char *s;
  };
};
const xAlternativeInfo kChoiceAlternatives[] = {{&xTypeInteger, "i"}, {&xTypeCharstring, "s"}};
// One offset serves both alternatives because the members of a union start at the same address.
const xUnionDescriptor kChoiceType{{scChoice, kHeapAll, sizeof(Choice), nullptr, "Ch", nullptr, nullptr},
                                   kChoiceAlternatives, 2, offsetof(Choice, i), 4, nullptr};

// Array (0..2) of Charstring.
const xArrayDescriptor kTextArray{{scArray, kHeapAll, 3 * sizeof(char *), nullptr, "TA", nullptr, nullptr},
                                  &xTypeCharstring, 3, &xTypeInteger, 0};
// Array (0..3) of Integer.
const xArrayDescriptor kIntArray{{scArray, 0, 4 * sizeof(SDL_Integer), nullptr, "IA", nullptr, nullptr},
                                 &xTypeInteger, 4, &xTypeInteger, 0};

// GArray Integer -> Charstring.
struct GNode {
  // next comes first so that a node can be cast to xListNode and back. The same goes for the other
  // node types below.
  xListNode *next;
  SDL_Integer index;
  char *element;
};
struct GValue {
  xListNode *first, *last;
  std::int32_t isAssigned;
  // The value of all indexes that have no node of their own.
  char *others;
};
const xGArrayDescriptor kGArrayType{{scGArray, kHeapAll, sizeof(GValue), nullptr, "GA", nullptr, nullptr},
                                    &xTypeInteger, &xTypeCharstring, sizeof(GNode),
                                    offsetof(GNode, index), offsetof(GNode, element), offsetof(GValue, others)};

// String, GPowerset and Bag of Charstring; LString of Integer (3 slots).
struct TextNode {
  xListNode *next;
  char *element;
};
// Equal elements share one node, and count tells how many there are.
struct BagNode {
  xListNode *next;
  std::int32_t count;
  char *element;
};
const xListDescriptor kTextString{{scString, kHeapAll, sizeof(xListValue), nullptr, "TS", nullptr, nullptr},
                                  &xTypeCharstring, sizeof(TextNode), offsetof(TextNode, element)};
const xListDescriptor kTextSet{{scGPowerSet, kHeapAll, sizeof(xListValue), nullptr, "TP", nullptr, nullptr},
                               &xTypeCharstring, sizeof(TextNode), offsetof(TextNode, element)};
const xListDescriptor kTextBag{{scBag, kHeapAll, sizeof(xListValue), nullptr, "TB", nullptr, nullptr},
                               &xTypeCharstring, sizeof(BagNode), offsetof(BagNode, element)};
// The elements lie in the value itself, not in nodes, and the first length slots are in use.
struct LStr {
  std::int32_t length;
  SDL_Integer slots[3];
};
const xLStringDescriptor kLString{{scLString, xtfDeepEqual | xtfDeepAssign, sizeof(LStr), nullptr, "LS", nullptr, nullptr},
                                  &xTypeInteger, 3, offsetof(LStr, slots)};

// Own Charstring.
const xRefDescriptor kOwnText{{scOwn, kHeapAll, sizeof(void *), nullptr, "OT", nullptr, nullptr}, &xTypeCharstring};

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { testcapture::install(); }
  void TearDown() override {
    // xOwnList holds the registered Own blocks, so a test must have released all of its own by
    // now.
    EXPECT_EQ(xOwnList, nullptr) << "owned data left behind";
    xResetHooks();
    xMonKernel.stopAfterError = 0;
  }
};

TEST_F(ValuesTest, CharstringAssignmentTakesTemporariesAndCopiesHeldValues) {
  char *src = text("abc");
  char *dst = nullptr;
  // The block moves: dst and src now hold the same address and the marker becomes 'V'. From here
  // on the block belongs to dst, and src must not be released as well.
  xValueAssign(&dst, &src, 10, &xTypeCharstring);
  EXPECT_EQ(dst, src) << "temporary taken over";
  EXPECT_EQ(dst[0], 'V');

  char *copy = nullptr;
  // The same call as above, but the source is now marked 'V', so a new block is made and both
  // variables have one to release.
  xValueAssign(&copy, &dst, 10, &xTypeCharstring);
  EXPECT_NE(copy, dst) << "held source copied";
  EXPECT_EQ(str(copy), "abc");
  EXPECT_EQ(copy[0], 'V');

  // Onto itself with 26: text and contents kept.
  char *before = copy;
  // Releasing the old target first would destroy the source here, so the operation must notice
  // that the two are the same text.
  xValueAssign(&copy, &copy, 26, &xTypeCharstring);
  EXPECT_EQ(copy, before);
  EXPECT_EQ(str(copy), "abc");
  // A second variable sharing the same text, assigned with 26: re-marked, not released.
  char *alias = copy;
  xValueAssign(&copy, &alias, 26, &xTypeCharstring);
  EXPECT_EQ(copy, before);

  // A literal is never shared nor written.
  static const char literal[] = "Lxyz";
  // The cast just satisfies the parameter type. The array is const, so writing a marker into it
  // would be an error, and the text must be copied whatever the assignment option.
  char *lit = const_cast<char *>(literal);
  char *fromLiteral = nullptr;
  xValueAssign(&fromLiteral, &lit, 12, &xTypeCharstring);
  EXPECT_NE(fromLiteral, lit);
  EXPECT_EQ(str(fromLiteral), "xyz");
  EXPECT_EQ(literal[0], 'L');
  xValueFree(&lit, &xTypeCharstring);  // releasing a literal only drops the reference
  EXPECT_EQ(lit, nullptr);

  EXPECT_TRUE(xValueIsHeld(&dst, &xTypeCharstring));
  // These are three separate blocks. src and alias are left out because they point into the blocks
  // of dst and copy.
  for (char **t : {&dst, &copy, &fromLiteral}) {
    xValueFree(t, &xTypeCharstring);
    EXPECT_EQ(*t, nullptr);
  }
}

TEST_F(ValuesTest, CharstringEqualityConsumesTemporaries) {
  struct Case {
    const char *a, *b;
    char ma, mb;
    bool equal;
  } cases[] = {
      {"ab", "ab", 'T', 'T', true}, {"ab", "ac", 'T', 'T', false}, {"ab", "ab", 'V', 'T', true},
      {"", "", 'T', 'V', true},     {"ab", "abc", 'V', 'V', false},
  };
  for (const Case &c : cases) {
    char *a = text(c.a, c.ma), *b = text(c.b, c.mb);
    EXPECT_EQ(xValueEqual(&a, &b, &xTypeCharstring), c.equal) << c.a << " " << c.b;
    // A temporary operand is released and set to null, whatever the outcome. One with no
    // characters is left in place, which is why the check also looks at the first character.
    EXPECT_EQ(a == nullptr, c.ma == 'T' && c.a[0] != '\0');
    EXPECT_EQ(b == nullptr, c.mb == 'T' && c.b[0] != '\0');
    // Releases the held operands and the empty temporaries. For an operand already used up the
    // pointer is null and nothing is left to release.
    xValueFree(&a, &xTypeCharstring);
    xValueFree(&b, &xTypeCharstring);
  }
  char *empty = nullptr;
  char *marker = text("", 'V');
  EXPECT_TRUE(xValueEqual(&empty, &marker, &xTypeCharstring)) << "null and marker-only are both empty";

  // A marker-only source is never shared: the copy is the null string, so
  // both holders can be released (a double release would fail under the
  // sanitizer), and a temporary one that is taken over is released.
  char *copy = nullptr;
  xValueAssign(&copy, &marker, 10, &xTypeCharstring);
  EXPECT_EQ(copy, nullptr);
  char *temporary = text("", 'T');
  char *taken = nullptr;
  // Nothing is worth taking over from an empty text, so the marker-only block is released and both
  // pointers end as null.
  xValueAssign(&taken, &temporary, 8, &xTypeCharstring);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(temporary, nullptr);
  xValueFree(&copy, &xTypeCharstring);
  xValueFree(&marker, &xTypeCharstring);
}

TEST_F(ValuesTest, StructDefaultAssignAndFree) {
  Rec r;
  // Filling the struct with a pattern shows that the default writes all the fields and relies on
  // none being zero beforehand.
  std::memset(&r, 0xAB, sizeof r);
  xValueDefault(&r, &kRecType);
  EXPECT_EQ(r.number, 7);
  EXPECT_EQ(r.bits, 0);
  EXPECT_EQ(r.name, nullptr);
  EXPECT_EQ(r.namePresent, 0);

  Rec held{};
  held.number = 3;
  held.name = text("held", 'V');
  held.namePresent = 1;
  Rec copy{};
  // The name is marked 'V', so the struct assignment must copy the text and not share it.
  xValueAssign(&copy, &held, 10, &kRecType);
  EXPECT_EQ(copy.number, 3);
  EXPECT_NE(copy.name, held.name);
  EXPECT_EQ(str(copy.name), "held");
  EXPECT_TRUE(xValueEqualKeep(&copy, &held, &kRecType));

  // Overwrite with release of the old value.
  Rec temp{};
  temp.name = text("new");
  temp.namePresent = 1;
  // The text copied earlier is released and the temporary takes its place. temp.name then points
  // to the block that copy owns, so temp is not released below.
  xValueAssign(&copy, &temp, 26, &kRecType);
  EXPECT_EQ(copy.name, temp.name);
  EXPECT_EQ(copy.name[0], 'V');

  xValueFree(&copy, &kRecType);
  xValueFree(&held, &kRecType);
  EXPECT_EQ(copy.name, nullptr);
}

TEST_F(ValuesTest, StructEqualityWithOptionalPresentInOneOperandReleasesItsTemporary) {
  Rec a{}, b{};
  a.number = b.number = 1;
  a.name = text("only here");
  a.namePresent = 1;
  // The presence flags already settle the answer, yet the comparison still has to use up the text
  // that a holds.
  EXPECT_FALSE(xValueEqual(&a, &b, &kRecType));
  EXPECT_EQ(a.name, nullptr) << "temporary in the absent-elsewhere component released";

  // Bit fields differ while everything else is equal.
  Rec c{}, d{};
  // The halves are tested one at a time: first low differs as 3 against 4, then low is equal and
  // high differs as 0 against 1.
  setLow(&c, 3);
  setLow(&d, 4);
  EXPECT_FALSE(xValueEqual(&c, &d, &kRecType));
  setLow(&d, 3);
  setHigh(&d, 1);
  EXPECT_FALSE(xValueEqual(&c, &d, &kRecType));
  setHigh(&c, 1);
  EXPECT_TRUE(xValueEqual(&c, &d, &kRecType));
}

TEST_F(ValuesTest, StructWithLeadingBitFieldsComparesTheirBytes) {
  Flags a{}, b{};
  a.count = b.count = 5;
  EXPECT_TRUE(xValueEqual(&a, &b, &kFlagsType));
  // The getter returns the same bits for a and b, so the difference can be found just by comparing
  // the bytes up to count.
  b.pad[2] = 1;  // a byte of the bit-field area, before the first ordinary component
  EXPECT_FALSE(xValueEqual(&a, &b, &kFlagsType));
  // Puts the byte back, so that in the next comparison count alone can make the difference.
  b.pad[2] = 0;
  b.count = 6;
  EXPECT_FALSE(xValueEqual(&a, &b, &kFlagsType));
}

TEST_F(ValuesTest, MakeStructUsesGivenFlagsDefaultsAndBitFields) {
  Rec r;
  std::memset(&r, 0x55, sizeof r);
  const std::int32_t low = 9, high = 2;
  // The variable arguments follow the component table. number and name start with a given flag,
  // and their value follows when the flag is 1, so the single 0 stands for number. The bit fields
  // have no flag. Integers go in by address and a Charstring as its own pointer.
  xMakeValue(&r, &kRecType, 0, &low, &high, 1, text("given"));
  EXPECT_EQ(r.number, 7) << "not given: default";
  EXPECT_EQ(getLow(&r), 9);
  EXPECT_EQ(getHigh(&r), 2);
  EXPECT_EQ(r.namePresent, 1);
  EXPECT_EQ(str(r.name), "given");
  // The struct counts as temporary because its text still carries the 'T' marker.
  EXPECT_FALSE(xValueIsHeld(&r, &kRecType)) << "a made struct is a temporary";

  Rec s;
  const SDL_Integer n = 4;
  xMakeValue(&s, &kRecType, 1, &n, &low, &high, 0);
  EXPECT_EQ(s.number, 4);
  EXPECT_EQ(s.namePresent, 0);
  EXPECT_EQ(s.name, nullptr);
  // s needs no release, since its name is absent and null.
  xValueFree(&r, &kRecType);
}

TEST_F(ValuesTest, ChoiceMakeAssignEqualAndFree) {
  Choice a, b{};
  // The index selects the alternative, and with it how the last argument is read: a text here, the
  // address of an Integer for index 0 below.
  xMakeChoice(&a, &kChoiceType, 1, text("alt"));
  EXPECT_EQ(a.tag, 1);
  EXPECT_EQ(str(a.s), "alt");
  // a.s and b.s are one block after this, so a is not released at the end.
  xValueAssign(&b, &a, 10, &kChoiceType);  // temporary taken over
  EXPECT_EQ(b.s, a.s);
  EXPECT_EQ(b.s[0], 'V');

  Choice i{};
  const SDL_Integer five = 5;
  xMakeChoice(&i, &kChoiceType, 0, &five);
  Choice t;
  xMakeChoice(&t, &kChoiceType, 1, text("temp"));
  // Different tags settle the answer at once, but the selected text in t must still be used up.
  EXPECT_FALSE(xValueEqual(&t, &i, &kChoiceType)) << "different tags";
  EXPECT_EQ(t.s, nullptr) << "selected temporary released";

  Choice c{};
  // b holds its text by now, so c gets a copy. The comparison after it leaves both texts in place,
  // as neither is a temporary.
  xValueAssign(&c, &b, 10, &kChoiceType);
  EXPECT_NE(c.s, b.s);
  EXPECT_TRUE(xValueEqual(&c, &b, &kChoiceType));
  xValueFree(&b, &kChoiceType);
  xValueFree(&c, &kChoiceType);
  EXPECT_EQ(c.tag, 0);
  EXPECT_EQ(c.s, nullptr);
}

TEST_F(ValuesTest, ArraysMakeCopiesForEveryElement) {
  char *texts[3];
  // One temporary is given for three elements, and each must end up with its own block, or
  // releasing the array would free one twice.
  xMakeArray(texts, &kTextArray, text("x"));
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_NE(texts[1], texts[2]);
  for (char *t : texts) EXPECT_EQ(str(t), "x");

  char *held[3] = {};
  // After this texts and held contain the same pointers, so held alone is released.
  xValueAssign(held, texts, 10, &kTextArray);
  EXPECT_EQ(held[0], texts[0]) << "temporary elements taken over";
  char *other[3] = {text("x"), text("x"), text("y")};
  EXPECT_FALSE(xValueEqual(held, other, &kTextArray));
  // The arrays differ just in the last element, and the temporaries before and at the difference
  // must be gone.
  for (char *t : other) EXPECT_EQ(t, nullptr) << "every temporary element consumed";
  xValueFree(held, &kTextArray);

  SDL_Integer ints[4];
  const SDL_Integer v = -2;
  xMakeArray(ints, &kIntArray, &v);
  for (SDL_Integer x : ints) EXPECT_EQ(x, -2);
}

TEST_F(ValuesTest, GArrayAssignmentDropsNodesEqualToOthers) {
  GValue src{};
  xMakeArray(&src, &kGArrayType, text("o"));
  // Nodes 1 -> "a", 2 -> "o" (equal to others; can come from an update).
  GNode *n1 = static_cast<GNode *>(xAlloc(sizeof(GNode)));
  GNode *n2 = static_cast<GNode *>(xAlloc(sizeof(GNode)));
  n1->index = 1;
  n1->element = text("a", 'V');
  n2->index = 2;
  n2->element = text("o", 'V');
  n1->next = reinterpret_cast<xListNode *>(n2);
  src.first = reinterpret_cast<xListNode *>(n1);
  src.last = reinterpret_cast<xListNode *>(n2);
  // isAssigned and the 'V' on others make src a held value. As a temporary its chain would be
  // taken over and not copied.
  src.isAssigned = 1;
  src.others[0] = 'V';

  GValue dst{};
  xValueAssign(&dst, &src, 10, &kGArrayType);
  ASSERT_NE(dst.first, nullptr);
  EXPECT_NE(dst.first, src.first) << "held chain copied";
  EXPECT_EQ(dst.first->next, nullptr) << "the node equal to others is gone";
  EXPECT_EQ(dst.last, dst.first);
  EXPECT_EQ(reinterpret_cast<GNode *>(dst.first)->index, 1);
  EXPECT_EQ(str(dst.others), "o");
  EXPECT_EQ(dst.isAssigned, 1);
  // The chains differ in length, two nodes against one, but the comparison goes by index, and a
  // missing index stands for the others value.
  EXPECT_TRUE(xValueEqualKeep(&dst, &src, &kGArrayType)) << "index 2 reads the others value on both sides";

  xValueFree(&src, &kGArrayType);
  xValueFree(&dst, &kGArrayType);
  EXPECT_EQ(dst.first, nullptr);
  EXPECT_EQ(dst.others, nullptr);
}

TEST_F(ValuesTest, StringOfCharstringsMakeStopsAtNullAndCopiesWhenHeld) {
  xListValue list;
  char *never = text("never");
  // A null element pointer ends the variable arguments. The cast gives it the pointer type that is
  // read from the list.
  xMakeValue(&list, &kTextString, text("a"), text("b"), static_cast<char *>(nullptr), never);
  EXPECT_EQ(list.length, 2);
  // Zero marks the list as a temporary, which is why the assignment below can take over its nodes.
  // list is then not released itself.
  EXPECT_EQ(list.isAssigned, 0);
  EXPECT_EQ(str(never), "never") << "not consumed: the argument list ended before it";
  xValueFree(&never, &xTypeCharstring);
  xListValue held{};
  xValueAssign(&held, &list, 10, &kTextString);
  EXPECT_EQ(held.first, list.first) << "temporary list taken over";
  xListValue copy{};
  xValueAssign(&copy, &held, 10, &kTextString);
  EXPECT_NE(copy.first, held.first);
  // The last node holds "b", so the copy keeps the order and sets its end pointer.
  EXPECT_EQ(str(reinterpret_cast<TextNode *>(copy.last)->element), "b");
  EXPECT_TRUE(xValueEqualKeep(&copy, &held, &kTextString));
  xValueFree(&held, &kTextString);
  xValueFree(&copy, &kTextString);
  EXPECT_EQ(copy.first, nullptr);
  EXPECT_EQ(copy.length, 0);
}

TEST_F(ValuesTest, PowersetsAndBagsOfCharstrings) {
  xListValue set, bag, bag2;
  xMakeValue(&set, &kTextSet, text("a"), text("b"), text("a"), static_cast<char *>(nullptr));
  // The second "a" is not added, so neither the length nor the number of nodes grows.
  EXPECT_EQ(set.length, 2) << "no duplicates";
  xMakeValue(&bag, &kTextBag, text("a"), text("b"), text("a"), static_cast<char *>(nullptr));
  // The length counts items, not nodes: the bag has two nodes, "a" with count 2 and "b" with count
  // 1.
  EXPECT_EQ(bag.length, 3);
  EXPECT_EQ(reinterpret_cast<BagNode *>(bag.first)->count, 2);
  xMakeValue(&bag2, &kTextBag, text("b"), text("a"), text("b"), static_cast<char *>(nullptr));
  // Both bags have length 3 and the same two elements, so the counts must be compared as well: a
  // twice and b once against a once and b twice.
  EXPECT_FALSE(xValueEqual(&bag, &bag2, &kTextBag)) << "same length, different multiplicities";
  EXPECT_EQ(bag.first, nullptr);
  EXPECT_EQ(bag2.first, nullptr);
  xListValue set2;
  xMakeValue(&set2, &kTextSet, text("b"), text("a"), static_cast<char *>(nullptr));
  EXPECT_TRUE(xValueEqual(&set, &set2, &kTextSet)) << "order does not matter";
  EXPECT_EQ(set.first, nullptr);
}

TEST_F(ValuesTest, FullLStringReportsAndDropsTheElement) {
  LStr s;
  const SDL_Integer a = 1, b = 2, c = 3, d = 4;
  // Four elements go into three slots. The fourth is reported and dropped, and the first three
  // stay as they are.
  xMakeValue(&s, &kLString, &a, &b, &c, &d, static_cast<SDL_Integer *>(nullptr));
  EXPECT_EQ(s.length, 3);
  EXPECT_EQ(s.slots[2], 3);
  // Searches for part of the output, because the report starts with a heading that is not compared
  // here.
  EXPECT_NE(testcapture::output().find("\nError in SDL Operator:\n  Make! string sort with upper size\n"
                                       "  String is full. Component not appended\n"),
            std::string::npos)
      << testcapture::output();
  LStr t{};
  xValueAssign(&t, &s, 10, &kLString);
  EXPECT_TRUE(xValueEqual(&t, &s, &kLString));
  // Changing the copy leaves s alone, since the slots are stored in the value.
  t.slots[1] = 9;
  EXPECT_FALSE(xValueEqual(&t, &s, &kLString));
}

TEST_F(ValuesTest, OwnValuesAreRegisteredCopiedMovedAndReleased) {
  std::int32_t allocs = 0, frees = 0;
  // Statics are used because the hook is a lambda without captures, which converts to a plain
  // function pointer. They point to locals, so the hook must not run after this test, and TearDown
  // resets it.
  static std::int32_t *allocCount, *freeCount;
  allocCount = &allocs;
  freeCount = &frees;
  xHooks.traceOwnData = [](std::int32_t alloc, const char *, const void *) { ++*(alloc ? allocCount : freeCount); };

  void *own = xMakeOwn(&kOwnText, text("data"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(xIsOwned(own), 1);
  void *copy = xCopyOwn(own, &kOwnText);
  EXPECT_NE(copy, own);
  EXPECT_TRUE(xOwnEqual(own, copy, &kOwnText));
  EXPECT_EQ(xCopyOwn(nullptr, &kOwnText), nullptr);

  void *moved = nullptr;
  // The pointer moves and copy becomes null, so no block is allocated and the count does not
  // change.
  xValueAssign(&moved, &copy, 10, &kOwnText);  // no xafCopy: the reference moves
  EXPECT_EQ(copy, nullptr);
  void *duplicate = nullptr;
  // With this option the block is duplicated although the source stays. It is the third
  // allocation, after the ones for own and copy.
  xValueAssign(&duplicate, &moved, 9, &kOwnText);
  EXPECT_NE(duplicate, moved);
  EXPECT_EQ(allocs, 3);

  // Hands the pointer over and clears duplicate without allocating or releasing, so the counts
  // stay as they were.
  void *taken = xTakeOwn(&duplicate);
  EXPECT_EQ(duplicate, nullptr);
  EXPECT_TRUE(xValueEqual(&taken, &moved, &kOwnText));
  // Three blocks are left, in own, moved and taken. copy and duplicate are null, so three releases
  // balance the three allocations.
  for (void **p : {&own, &moved, &taken}) {
    xValueFree(p, &kOwnText);
    EXPECT_EQ(*p, nullptr);
  }
  EXPECT_EQ(frees, 3);
  // An Own value and a Charstring-like value are stored as a single pointer, while a bit string is
  // a struct with a length.
  EXPECT_TRUE(xIsPointerLike(&kOwnText));
  EXPECT_TRUE(xIsPointerLike(&xTypeIA5String));
  EXPECT_FALSE(xIsPointerLike(&xTypeBitString));
}

// ops entries along a syntype chain take precedence over the base class.
std::int32_t gOpsCalls = 0;
// Calls any two values equal and counts the call, so a result of equal for 1 and 2 can have come
// from here alone.
std::int32_t alwaysEqual(const void *, const void *) {
  ++gOpsCalls;
  return 1;
}
const xTypeOps kEqualOps{nullptr, alwaysEqual, nullptr, nullptr, nullptr};
// Outer has no ops of its own, so the search has to go on to Inner and find them before it reaches
// Integer. The Plain pair has none along the way and ends at the Integer comparison.
const xSyntypeDescriptor kInner{{scSyntype, 0, 4, &kEqualOps, "Inner", nullptr, nullptr}, &xTypeInteger};
const xSyntypeDescriptor kOuter{{scSyntype, 0, 4, nullptr, "Outer", nullptr, nullptr}, &kInner};
const xSyntypeDescriptor kPlain{{scSyntype, 0, 4, nullptr, "Plain", nullptr, nullptr}, &xTypeInteger};
const xSyntypeDescriptor kPlainOuter{{scSyntype, 0, 4, nullptr, "PlainOuter", nullptr, nullptr}, &kPlain};

TEST_F(ValuesTest, OpsAlongTheSyntypeChainWin) {
  SDL_Integer a = 1, b = 2;
  // The counter is global, so it is cleared to keep the count below right when the test is
  // repeated.
  gOpsCalls = 0;
  EXPECT_TRUE(xValueEqual(&a, &b, &kOuter));
  EXPECT_EQ(gOpsCalls, 1);
  EXPECT_FALSE(xValueEqual(&a, &b, &kPlainOuter));
  xValueAssign(&a, &b, 10, &kPlainOuter);
  EXPECT_EQ(a, 2);
}

TEST_F(ValuesTest, BitStringsAndUnknownClasses) {
  SDL_Bit_String a{}, b{};
  unsigned char *bits = static_cast<unsigned char *>(xAlloc(3));
  bits[0] = 1;
  bits[2] = 1;
  // The fields are length, isAssigned and bits. With isAssigned at 1 the value is held, so the
  // assignment makes a new block for b.
  a = {3, 1, bits};
  xValueAssign(&b, &a, 10, &xTypeBitString);
  EXPECT_NE(b.bits, a.bits);
  EXPECT_EQ(b.isAssigned, 1);
  EXPECT_TRUE(xValueEqual(&a, &b, &xTypeBitString));
  b.bits[1] = 1;
  EXPECT_FALSE(xValueEqual(&a, &b, &xTypeBitString));
  xValueFree(&a, &xTypeBitString);
  xValueFree(&b, &xTypeBitString);
  EXPECT_EQ(a.bits, nullptr);

  // No handling is known for this class number, so the value is treated as plain bytes, copied and
  // compared over the six of valueSize.
  const xTypeDescriptor unknown{148, xtfDeepEqual | xtfDeepAssign, 6, nullptr, "U", nullptr, nullptr};
  unsigned char x[6] = {1, 2, 3, 4, 5, 6}, y[6] = {};
  xValueAssign(y, x, 10, &unknown);
  EXPECT_EQ(std::memcmp(x, y, 6), 0);
  EXPECT_TRUE(xValueEqual(x, y, &unknown));
  // Changes the last byte, which shows that the comparison runs to the end of the value.
  y[5] = 0;
  EXPECT_FALSE(xValueEqual(x, y, &unknown));
}

}  // namespace
