/*
 * Tests the operations on the generic SDL containers: Array, PowerSet, GPowerset, Bag, String,
 * LString and GArray. Hand-written descriptors describe small C++ layouts, and helpers build
 * values from short texts and turn them back into text for comparison. Many cases run twice, with
 * temporary operands that the call consumes and with held operands that must come back unchanged
 * and be dropped by the test. Reports are collected through the print hook, and the report checks
 * compare reason and operator name. A result has to be dropped with the same descriptor that built
 * it, because the descriptor gives the element type and offset.
 */
#include "predefined/generators.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "reports.h"

using testreports::expectNoReport;
using testreports::expectOneReport;
using testreports::expectReport;
using testreports::str;
using testreports::text;

namespace {

// Flags shared by the list, LString and GArray descriptors. The list and GArray descriptors add
// xtfInit, while the LString and the bit sets do without it.
constexpr std::int32_t kHeapAll = xtfHeap | xtfDeepEqual | xtfDeepAssign;

// --- descriptors ---
// PowerSet of Character; PowerSet of a syntype of Integer 10..19.
const xPowerSetDescriptor kCharSet{{scPowerSet, 0, 32, nullptr, "CS", nullptr, nullptr}, &xTypeCharacter, 256, 0};
// The last two numbers are the bit count and the lowest member, so element e is bit e - 10: 10 is
// bit 0, 12 is bit 2 and 19 is bit 9. The whole set fits one 32-bit word.
const xPowerSetDescriptor kSmallSet{{scPowerSet, 0, 4, nullptr, "SS", nullptr, nullptr}, &xTypeInteger, 10, 10};
// A syntype of the small set, to show that descriptors are resolved.
const xSyntypeDescriptor kSmallSetSyntype{{scSyntype, 0, 4, nullptr, "SS2", nullptr, nullptr}, &kSmallSet};

// Node layout for Strings and GPowersets of texts. The next pointer has to stay first, because the
// tests cast between xListNode pointers and this type; the element is reached through the
// descriptor's elementOffset.
struct TextNode {
  xListNode *next;
  char *element;
};
// A Bag node stores equal elements once with a count, which moves the element further back than in
// TextNode. Code that serves both layouts must therefore use elementOffset and not a fixed cast.
struct BagNode {
  xListNode *next;
  std::int32_t count;
  char *element;
};
// The element is a plain number inside the node, so a test can compare an address returned by the
// container with the address of this field.
struct IntNode {
  xListNode *next;
  SDL_Integer element;
};
// This and the next three descriptors share the value type xListValue and differ in sort class,
// element sort and node layout. Node size and offset come from sizeof and offsetof, so a change to
// a node struct carries over to its descriptor.
const xListDescriptor kTextString{{scString, kHeapAll | xtfInit, sizeof(xListValue), nullptr, "TS", nullptr, nullptr},
                                  &xTypeCharstring, sizeof(TextNode), offsetof(TextNode, element)};
const xListDescriptor kTextSet{{scGPowerSet, kHeapAll | xtfInit, sizeof(xListValue), nullptr, "TP", nullptr, nullptr},
                               &xTypeCharstring, sizeof(TextNode), offsetof(TextNode, element)};
const xListDescriptor kTextBag{{scBag, kHeapAll | xtfInit, sizeof(xListValue), nullptr, "TB", nullptr, nullptr},
                               &xTypeCharstring, sizeof(BagNode), offsetof(BagNode, element)};
const xListDescriptor kIntString{{scString, kHeapAll | xtfInit, sizeof(xListValue), nullptr, "IS", nullptr, nullptr},
                                 &xTypeInteger, sizeof(IntNode), offsetof(IntNode, element)};

// An LString keeps its elements inside the value, with no nodes. The first length slots are in
// use, and 4 is the upper size given in the descriptor below, so the two numbers have to change
// together.
struct TextLString {
  std::int32_t length;
  char *slots[4];
};
const xLStringDescriptor kTextLString{{scLString, kHeapAll, sizeof(TextLString), nullptr, "LS", nullptr, nullptr},
                                      &xTypeCharstring, 4, offsetof(TextLString, slots)};

// One explicitly stored component of a GArray: an index and its element, chained like the other
// lists.
struct GNode {
  xListNode *next;
  SDL_Integer index;
  char *element;
};
// A GArray value holds nodes just for indexes that were modified; others is the element that
// stands for the rest.
struct GValue {
  xListNode *first, *last;
  std::int32_t isAssigned;
  char *others;
};
const xGArrayDescriptor kGArray{{scGArray, kHeapAll | xtfInit, sizeof(GValue), nullptr, "GA", nullptr, nullptr},
                                &xTypeInteger, &xTypeCharstring, sizeof(GNode),
                                offsetof(GNode, index), offsetof(GNode, element), offsetof(GValue, others)};

// Array ('a' .. 'c') of Integer.
const xArrayDescriptor kCharIndexed{{scArray, 0, 3 * sizeof(SDL_Integer), nullptr, "CA", nullptr, nullptr},
                                    &xTypeInteger, 3, &xTypeCharacter, 'a'};

// Gives each test an empty report buffer and a print hook that fills it, and takes the hook away
// afterwards.
class GeneratorsTest : public ::testing::Test {
 protected:
  void SetUp() override { testcapture::install(); }
  // Undoes what install() set, so the capturing print hook does not outlive the test.
  void TearDown() override {
    xResetHooks();
    xMonKernel.stopAfterError = 0;
  }
};

// --- list helpers ---
// A GPowerset or Bag of texts, "a b b" (a Bag counts repeats), built by
// including each text into a temporary; then temporary or held.
xListValue list(const xListDescriptor &d, const char *items, bool held = false) {
  // Starts as an empty temporary, so each xListIncl below may consume v and hand its content on
  // through r.
  xListValue v{nullptr, nullptr, 0, 0};
  std::string word;
  // The loop has no end condition because the closing zero must still flush the last word; the
  // break comes after that. For "a b b" the third word is included when p stands on the
  // terminator.
  for (const char *p = items;; ++p) {
    if (*p && *p != ' ') {
      word += *p;
      continue;
    }
    if (!word.empty()) {
      char *e = text(word.c_str());
      xListValue r{};
      xListIncl(&e, &v, &r, &d);
      v = r;
      word.clear();
    }
    if (!*p) break;
  }
  // The value is marked held at the very end. Had it been held during the loop, xListIncl would
  // have copied v, and overwriting v with r would have lost the old nodes.
  v.isAssigned = held;
  return v;
}
// A String of texts built with MkString and concatenation.
xListValue stringOf(const xListDescriptor &d, std::vector<const char *> items, bool held = false) {
  // Unlike list(), this keeps repeats and order for a String, since it concatenates one-element
  // Strings. Both operands are temporaries, so their nodes move into r and nothing is left to
  // release.
  xListValue v{nullptr, nullptr, 0, 0};
  for (const char *item : items) {
    char *e = text(item);
    xListValue one{}, r{};
    xStringMk(&e, &one, &d);
    xStringConcat(&v, &one, &r, &d);
    v = r;
  }
  v.isAssigned = held;
  return v;
}
// "a b:2" with multiplicities for a Bag, else "a b".
std::string show(const xListValue &v, const xListDescriptor &d) {
  // Besides building the text, this checks the structure of the list, so each comparison through
  // show() also verifies the last pointer and the length.
  std::string s;
  std::int32_t counted = 0;
  for (xListNode *n = v.first; n; n = n->next) {
    if (!s.empty()) s += ' ';
    s += str(*reinterpret_cast<char **>(reinterpret_cast<unsigned char *>(n) + d.elementOffset));
    // The count exists in BagNode alone, so the cast depends on the sort class; for other lists a
    // node counts as one element.
    const std::int32_t c = d.sortClass == scBag ? reinterpret_cast<BagNode *>(n)->count : 1;
    if (c != 1) s += ":" + std::to_string(c);
    counted += c;
    if (!n->next) {
      EXPECT_EQ(v.last, n) << "last node";
    }
  }
  // A Bag's length counts copies, not nodes: "a a b" has two nodes and length 3.
  EXPECT_EQ(v.length, counted) << "length";
  return s;
}
void drop(xListValue &v, const xListDescriptor &d) { xValueFree(&v, &d); }

// --- Array ---

TEST_F(GeneratorsTest, ArrayIndexInsideAndOutsideTheRange) {
  // An index in range comes back as its own value, not as an offset: 'b' gives 'b' and not 1.
  for (std::int32_t i : {std::int32_t{'a'}, std::int32_t{'b'}, std::int32_t{'c'}}) EXPECT_EQ(xArrayIndex(i, &kCharIndexed), i);
  expectNoReport();
  // The values lie just outside the range 'a' to 'c': 'd' is one above and the backquote, code 96,
  // is one below 'a', code 97. Zero lies far below.
  for (std::int32_t i : {std::int32_t{'d'}, std::int32_t{'`'}, 0}) {
    SCOPED_TRACE(i);
    // After the report the lowest index is returned, so the caller still gets an index within the
    // array.
    EXPECT_EQ(xArrayIndex(i, &kCharIndexed), 'a');
    EXPECT_EQ(testcapture::count("\nError in SDL array index in sort Character:\n  "), 1) << testcapture::output();
    // Empties the buffer, since the count in the next round expects exactly one report.
    testcapture::install();
  }
}

// --- PowerSet ---

TEST_F(GeneratorsTest, PowerSetOfCharacterMembership) {
  // 256 possible characters need 8 words of 32 bits. Character 97 is bit 1 of word 3, as 97 = 3 *
  // 32 + 1.
  std::uint32_t set[8] = {}, r[8] = {};
  // Code 200 is in the upper half of the character range and belongs to bit 8 of word 6. Taking it
  // back below must give 200, not a negative number.
  const SDL_Character a = 'a', z = 'z', high = static_cast<SDL_Character>(200);
  xPowerSetIncl(&a, set, r, &kCharSet);
  EXPECT_EQ(r[97 / 32], 1u << (97 % 32)) << "bit 97 - lowest";
  EXPECT_EQ(set[97 / 32], 0u) << "operand unchanged";
  xPowerSetIncl(&high, r, r, &kCharSet);  // result over the operand
  xPowerSetIncl(&z, r, r, &kCharSet);
  EXPECT_TRUE(xPowerSetIn(&a, r, &kCharSet));
  EXPECT_TRUE(xPowerSetIn(&high, r, &kCharSet));
  EXPECT_FALSE(xPowerSetIn(&a, set, &kCharSet));
  EXPECT_EQ(xPowerSetLength(r, &kCharSet), 3);
  // Members are taken in ascending order of their code, not in the order they were included: 'a'
  // is 97, 'z' is 122 and the last is 200, although 'z' was added after 200.
  EXPECT_EQ(xPowerSetTake(r, &kCharSet), 'a');
  EXPECT_EQ(xPowerSetTakeN(r, 2, &kCharSet), 'z');
  EXPECT_EQ(xPowerSetTakeN(r, 3, &kCharSet), 200);
  xPowerSetDel(&z, r, r, &kCharSet);
  EXPECT_FALSE(xPowerSetIn(&z, r, &kCharSet));
  EXPECT_EQ(xPowerSetLength(r, &kCharSet), 2);
  expectNoReport();
}

// Works through the syntype descriptor, so the bit count and lowest member must be found by
// resolving it to kSmallSet.
TEST_F(GeneratorsTest, PowerSetOfARangeIgnoresOutsideElementsAndReportsTakeErrors) {
  const xTypeDescriptor *t = &kSmallSetSyntype;
  std::uint32_t empty = 0, s = 0;
  for (SDL_Integer e : {10, 12, 19}) xPowerSetIncl(&e, &s, &s, t);
  // The members 10, 12 and 19 give bits 0, 2 and 9.
  EXPECT_EQ(s, 0b1000000101u);
  // The value 9 would need bit -1, and 20 would need bit 10, which exists in the word but is past
  // the bit count. Including, deleting and testing such elements must neither touch the word nor
  // report anything.
  for (SDL_Integer e : {9, 20, -1, 1000}) {
    std::uint32_t before = s;
    xPowerSetIncl(&e, &s, &s, t);
    EXPECT_EQ(s, before) << e;
    xPowerSetDel(&e, &s, &s, t);
    EXPECT_EQ(s, before) << e;
    EXPECT_FALSE(xPowerSetIn(&e, &s, t)) << e;
  }
  expectNoReport();

  // The calls are wrapped in lambdas so Take and TakeN, which differ in parameters, fit one table.
  // The error result 0 cannot be mistaken for a member, as the lowest member is 10.
  struct Case {
    std::int32_t (*call)(const void *, const xTypeDescriptor *);
    const std::uint32_t *set;
    std::int32_t expected;
    const char *reason;
  };
  const Case cases[] = {
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTake(v, d); }, &s, 10, nullptr},
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTakeN(v, 3, d); }, &s, 19, nullptr},
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTake(v, d); }, &empty, 0, "Empty powerset"},
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTakeN(v, 4, d); }, &s, 0, "Index out of range"},
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTakeN(v, 0, d); }, &s, 0, "Index out of range"},
      {[](const void *v, const xTypeDescriptor *d) { return xPowerSetTakeN(v, -1, d); }, &s, 0, "Index out of range"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(c.set, t), c.expected);
    expectReport(c.reason, "Operator Take");
  }
}

TEST_F(GeneratorsTest, PowerSetSubsetsIntersectionAndUnion) {
  const xTypeDescriptor *t = &kSmallSet;
  struct Case {
    std::uint32_t a, b;
    bool less, lessEq;
  };
  // Less means a proper subset: equal sets, two empty ones included, satisfy LessEq but not Less.
  const Case cases[] = {
      {0b0011, 0b0111, true, true},   {0b0111, 0b0111, false, true}, {0b1001, 0b0111, false, false},
      {0, 0, false, true},            {0, 0b1, true, true},          {0b1, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(xPowerSetLess(&c.a, &c.b, t) != 0, c.less);
    EXPECT_EQ(xPowerSetLessEq(&c.a, &c.b, t) != 0, c.lessEq);
    // Starts with all bits set, so a bit that the operation leaves unwritten makes the comparison
    // fail.
    std::uint32_t r = 0xFFFFFFFF;
    xPowerSetAnd(&c.a, &c.b, &r, t);
    EXPECT_EQ(r, c.a & c.b);
    xPowerSetOr(&c.a, &c.b, &r, t);
    EXPECT_EQ(r, c.a | c.b);
  }
  // Bits beyond bitCount are not members.
  const std::uint32_t stray = 0xFFFFFC00u | 0b1;
  // Bits 10 to 31 are set along with bit 0, yet only bit 0 may be counted.
  EXPECT_EQ(xPowerSetLength(&stray, t), 1);
}

// --- GPowerset and Bag ---

TEST_F(GeneratorsTest, InclAndDelOnSetsAndBags) {
  struct Case {
    const xListDescriptor *d;
    const char *start, *element;
    bool incl;
    const char *expected;
  };
  // The Bag rows separate changing a count from changing the chain: deleting one "a" from "a a b"
  // lowers a count, while deleting from "a b" unlinks the first or the last node. In the latter
  // case show() checks that the last pointer moved.
  const Case cases[] = {
      {&kTextSet, "a b", "a", true, "a b"},      {&kTextSet, "a b", "c", true, "a b c"},
      {&kTextBag, "a b", "a", true, "a:2 b"},     {&kTextBag, "a a b", "a", false, "a b"},
      {&kTextBag, "a b", "a", false, "b"},        {&kTextBag, "a b", "b", false, "a"},
      {&kTextSet, "a b c", "b", false, "a c"},    {&kTextSet, "a b", "x", false, "a b"},
      {&kTextSet, "", "x", true, "x"},            {&kTextSet, "", "x", false, ""},
  };
  for (bool held : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.start) + (c.incl ? " incl " : " del ") + c.element + (held ? " held" : ""));
      // Set and element are either both temporary or both held. In the temporary round the call
      // consumes them, so afterwards just r is dropped.
      xListValue s = list(*c.d, c.start, held);
      const std::string before = show(s, *c.d);
      char *e = text(c.element, held ? 'V' : 'T');
      xListValue r{};
      (c.incl ? xListIncl : xListDel)(&e, &s, &r, c.d);
      EXPECT_EQ(show(r, *c.d), c.expected);
      // The result is a temporary even when the operands were held, so the next operation may
      // consume it.
      EXPECT_EQ(r.isAssigned, 0);
      if (held) {  // the operands are still ours and unchanged
        EXPECT_EQ(show(s, *c.d), before);
        drop(s, *c.d);
        xValueFree(&e, &xTypeCharstring);
      }
      drop(r, *c.d);
    }
  }
  expectNoReport();
}

// Checks where a taken element lives: inside a held operand, or copied into the result area when
// the operand is a temporary that goes away.
TEST_F(GeneratorsTest, MembershipLengthAndTake) {
  xListValue bag = list(kTextBag, "a a b", true);
  char *a = text("a"), *x = text("x", 'V');
  EXPECT_TRUE(xListIn(&a, &bag, &kTextBag));  // the temporary element is consumed
  EXPECT_FALSE(xListIn(&x, &bag, &kTextBag));
  EXPECT_EQ(xListLength(&bag, &kTextBag), 3);
  struct Case {
    SDL_Integer n;
    const char *expected;  // null: the error and a zeroed result
  };
  // Positions count copies, so in "a a b" positions 1 and 2 both give "a" from the same node and 3
  // gives "b". Position 4 is one past the length.
  for (const Case &c : {Case{1, "a"}, Case{2, "a"}, Case{3, "b"}, Case{4, nullptr}, Case{0, nullptr}}) {
    SCOPED_TRACE(c.n);
    char *result = reinterpret_cast<char *>(0x1);  // must be overwritten on error
    auto **p = static_cast<char **>(xListTakeN(&bag, c.n, &result, &kTextBag));
    if (c.expected) {
      EXPECT_NE(p, &result) << "held operand: the element inside it";
      EXPECT_EQ(str(*p), c.expected);
    } else {
      EXPECT_EQ(p, &result);
      EXPECT_EQ(result, nullptr);
    }
    expectReport(c.expected ? nullptr : "Index out of range", "Operator Take");
  }
  // A temporary operand: a copy in the result area, the operand released.
  char *result = nullptr;
  xListValue temp = list(kTextSet, "q r");
  EXPECT_EQ(xListTake(&temp, &result, &kTextSet), &result);
  EXPECT_EQ(str(result), "q");
  // The copy is a temporary text owned by the test, so it must be freed before result is used
  // again.
  EXPECT_EQ(result[0], 'T');
  xValueFree(&result, &xTypeCharstring);
  // The empty temporary is a GPowerset, yet the expected report says "Empty Bag": both sorts share
  // the wording.
  xListValue none = list(kTextSet, "");
  EXPECT_EQ(xListTake(&none, &result, &kTextSet), &result);
  EXPECT_EQ(result, nullptr);
  expectOneReport("Empty Bag", "Operator Take");
  // Position 3 of "a b b" is the second copy of "b", so the walk has to add up counts for a
  // temporary Bag as well.
  xListValue tempBag = list(kTextBag, "a b b");
  EXPECT_EQ(str(*static_cast<char **>(xListTakeN(&tempBag, 3, &result, &kTextBag))), "b");
  xValueFree(&result, &xTypeCharstring);
  xValueFree(&x, &xTypeCharstring);
  drop(bag, kTextBag);
}

TEST_F(GeneratorsTest, SubsetsIntersectionAndUnion) {
  struct Case {
    const xListDescriptor *d;
    const char *a, *b;
    bool less, lessEq;
    const char *andResult, *orResult;
  };
  // For Bags, And keeps the smaller count and Or adds the counts: "a a" with "a b" gives "a" and
  // "a:3 b". The expected order matters too. Or lists the right operand's elements first and then
  // those found just on the left, so "a d" with "a b" gives "a b d"; And follows the left operand.
  const Case cases[] = {
      {&kTextSet, "a b", "a b c", true, true, "a b", "a b c"},
      {&kTextSet, "a b", "b a", false, true, "a b", "b a"},
      {&kTextSet, "a d", "a b", false, false, "a", "a b d"},
      {&kTextSet, "", "a", true, true, "", "a"},
      {&kTextSet, "c a", "a", false, false, "a", "a c"},
      {&kTextBag, "a a", "a b", false, false, "a", "a:3 b"},
      {&kTextBag, "a", "a a", true, true, "a", "a:3"},
      {&kTextBag, "a a a b", "a a", false, false, "a:2", "a:5 b"},
  };
  for (bool held : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b + (held ? " held" : ""));
      const auto fresh = [&](const char *items) { return list(*c.d, items, held); };
      xListValue a = fresh(c.a), b = fresh(c.b);
      EXPECT_EQ(xListLess(&a, &b, c.d) != 0, c.less);
      // The comparison consumed the temporaries, so new operands are needed before each further
      // call; held ones are used again as they are.
      if (!held) a = fresh(c.a), b = fresh(c.b);
      EXPECT_EQ(xListLessEq(&a, &b, c.d) != 0, c.lessEq);
      if (!held) a = fresh(c.a), b = fresh(c.b);
      xListValue r{};
      xListAnd(&a, &b, &r, c.d);
      EXPECT_EQ(show(r, *c.d), c.andResult);
      drop(r, *c.d);
      if (!held) a = fresh(c.a), b = fresh(c.b);
      xListOr(&a, &b, &r, c.d);
      EXPECT_EQ(show(r, *c.d), c.orResult);
      drop(r, *c.d);
      if (held) {
        drop(a, *c.d);
        drop(b, *c.d);
      }
    }
  }
  // One temporary given as both operands is released once.
  xListValue t = list(kTextBag, "a b");
  // With the same Bag on both sides the counts double, which shows that the operand is read
  // completely before it is released.
  xListValue r{};
  xListOr(&t, &t, &r, &kTextBag);
  EXPECT_EQ(show(r, kTextBag), "a:2 b:2");
  drop(r, kTextBag);
  // The comparison consumes this temporary, so there is no drop after it.
  t = list(kTextSet, "a b");
  EXPECT_FALSE(xListLess(&t, &t, &kTextSet));
  expectNoReport();
}

// --- String ---

TEST_F(GeneratorsTest, StringMkLengthFirstLast) {
  xListValue s = stringOf(kTextString, {"x", "y", "z"}, true);
  EXPECT_EQ(show(s, kTextString), "x y z");
  EXPECT_EQ(xStringLength(&s, &kTextString), 3);
  char *result = nullptr;
  // For a held String the returned address points into the first node and result stays unused.
  // Nothing must be freed through it, because the text still belongs to s.
  char **first = static_cast<char **>(xStringFirst(&s, &result, &kTextString));
  EXPECT_EQ(first, &reinterpret_cast<TextNode *>(s.first)->element) << "held: inside the operand";
  char **last = static_cast<char **>(xStringLast(&s, &result, &kTextString));
  EXPECT_EQ(str(*last), "z");
  // For a temporary String the element must outlive its nodes, so it is copied into result and the
  // test frees the copy.
  xListValue temp = stringOf(kTextString, {"p", "q"});
  EXPECT_EQ(xStringLast(&temp, &result, &kTextString), &result);
  EXPECT_EQ(str(result), "q");
  xValueFree(&result, &xTypeCharstring);
  expectNoReport();

  xListValue empty{nullptr, nullptr, 0, 1};
  // A non-null pattern shows that the error path really writes null to the result area.
  result = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(xStringFirst(&empty, &result, &kTextString), &result);
  EXPECT_EQ(result, nullptr);
  expectOneReport("Length is zero", "Operator First");
  result = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(xStringLast(&empty, &result, &kTextString), &result);
  EXPECT_EQ(result, nullptr);
  expectOneReport("Length is zero", "Operator Last");
  drop(s, kTextString);
}

// Checks both the text of the result and the node addresses, since moving and copying give the
// same text and differ just in which nodes the result contains.
TEST_F(GeneratorsTest, StringConcatenationMovesTemporariesAndCopiesHeldOperands) {
  struct Case {
    std::vector<const char *> a, b;
    bool heldA, heldB;
  };
  const Case cases[] = {
      {{"1", "2"}, {"3"}, false, false}, {{"1", "2"}, {"3"}, true, false}, {{"1", "2"}, {"3"}, false, true},
      {{"1", "2"}, {"3"}, true, true},   {{}, {"3", "4"}, false, true},   {{}, {"3", "4"}, false, false},
      {{"1"}, {}, false, false},         {{"1"}, {}, true, true},         {{}, {}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a.size()) + "+" + std::to_string(c.b.size()) + (c.heldA ? " A" : " a") +
                 (c.heldB ? "B" : "b"));
    xListValue a = stringOf(kTextString, c.a, c.heldA), b = stringOf(kTextString, c.b, c.heldB);
    // The first nodes are noted before the call, because a temporary operand is consumed by it and
    // can no longer be asked afterwards.
    xListNode *aFirst = a.first, *bFirst = b.first;
    const std::string sa = show(a, kTextString), sb = show(b, kTextString);
    xListValue r{};
    xStringConcat(&a, &b, &r, &kTextString);
    EXPECT_EQ(show(r, kTextString), sa.empty() ? sb : (sb.empty() ? sa : sa + " " + sb));
    EXPECT_EQ(r.isAssigned, 0);
    if (aFirst) {
      EXPECT_EQ(r.first == aFirst, !c.heldA) << "a temporary left operand is taken over";
    }
    if (aFirst && bFirst) {
      xListNode *n = r.first;
      // Steps over the left operand's elements, so n is the first node that came from b. For "1 2"
      // and "3" that is the third node of the result.
      for (std::size_t k = 0; k < c.a.size(); ++k) n = n->next;
      EXPECT_EQ(n == bFirst, !c.heldB) << "a temporary right operand's chain is linked on";
    }
    if (c.heldA) {
      EXPECT_EQ(show(a, kTextString), sa);
      drop(a, kTextString);
    }
    if (c.heldB) {
      EXPECT_EQ(show(b, kTextString), sb);
      drop(b, kTextString);
    }
    drop(r, kTextString);
  }
  // A temporary cannot simply be linked onto itself, as its last node would then point back to its
  // first and the chain would have no end. The expected result has four separate nodes.
  for (bool held : {false, true}) {  // a value with itself
    xListValue s = stringOf(kTextString, {"1", "2"}, held);
    xListValue r{};
    xStringConcat(&s, &s, &r, &kTextString);
    EXPECT_EQ(show(r, kTextString), "1 2 1 2");
    drop(r, kTextString);
    if (held) drop(s, kTextString);
  }
  expectNoReport();
}

TEST_F(GeneratorsTest, StringSubStringChecks) {
  struct Case {
    SDL_Integer start, n;
    const char *expected;
    const char *reason;
  };
  // The range rule is start + n - 1 <= length: with length 3, start 3 and n 2 give 4 and are
  // refused. It also applies when n is 0, so start 5 is reported here, whereas the Charstring
  // operator accepts a length of 0 at any positive start. The row with two times 2147483647 has a
  // sum that does not fit in 32 bits and must still be refused.
  const Case cases[] = {
      {2, 2, "2 3", nullptr},
      {1, 3, "1 2 3", nullptr},
      {3, 1, "3", nullptr},
      {2, 0, "", nullptr},
      {3, 2, "", "Start+Substring-1 length is greater than string length"},
      {5, 0, "", "Start+Substring-1 length is greater than string length"},
      {2147483647, 2147483647, "", "Start+Substring-1 length is greater than string length"},
      {0, 1, "", "Start is less than or equal to zero"},
      {1, -1, "", "SubLength is less than zero"},
  };
  for (bool held : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.n) + (held ? " held" : ""));
      xListValue s = stringOf(kTextString, {"1", "2", "3"}, held);
      xListValue r{};
      xStringSubString(&s, c.start, c.n, &r, &kTextString);
      EXPECT_EQ(show(r, kTextString), c.expected);
      expectReport(c.reason, "Operator SubString");
      drop(r, kTextString);
      if (held) {
        EXPECT_EQ(show(s, kTextString), "1 2 3");
        drop(s, kTextString);
      }
    }
  }
  xListValue empty{nullptr, nullptr, 0, 0}, r{};
  xStringSubString(&empty, 1, 0, &r, &kTextString);
  EXPECT_EQ(r.first, nullptr);
  expectOneReport("Length is zero", "Operator SubString");
}

// Covers the address used for both reading and writing a component. Even on a wrong index it has
// to point to a real element, so that a store through it has somewhere to go.
TEST_F(GeneratorsTest, StringElementAddressesAndItsErrors) {
  constexpr const char *op = "Extract/Modify of string sort";
  xListValue s{nullptr, nullptr, 0, 1};
  // Index 5 of an empty String adds a single component, not five, and the address returned is that
  // of the new node's element, which starts as zero.
  auto *p = static_cast<SDL_Integer *>(xStringElement(&s, 5, &kIntString));
  expectOneReport("String is empty. One component added, Index set to 1", op);
  ASSERT_NE(s.first, nullptr);
  EXPECT_EQ(s.length, 1);
  EXPECT_EQ(p, &reinterpret_cast<IntNode *>(s.first)->element);
  EXPECT_EQ(*p, 0);
  *p = 7;
  for (SDL_Integer e : {8, 9}) {
    xListValue one{}, r{};
    xStringMk(&e, &one, &kIntString);
    xStringConcat(&s, &one, &r, &kIntString);  // s is held: copied into r
    // Since r is a copy, the old nodes of s must be released before s is overwritten. Marking s as
    // held again makes the next round copy as well.
    xValueFree(&s, &kIntString);
    s = r;
    s.isAssigned = 1;
  }
  struct Case {
    SDL_Integer i, expected;
    const char *reason;
  };
  // Wrong indexes fall back to component 1, whose value is 7, and in contrast to the empty String
  // no component is added.
  const Case cases[] = {{1, 7, nullptr}, {2, 8, nullptr}, {3, 9, nullptr},
                        {4, 7, "Index > string length. Index set to 1"},
                        {0, 7, "Index <= 0. Index set to 1"},
                        {-5, 7, "Index <= 0. Index set to 1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(*static_cast<SDL_Integer *>(xStringElement(&s, c.i, &kIntString)), c.expected);
    expectReport(c.reason, op);
  }
  *static_cast<SDL_Integer *>(xStringElement(&s, 3, &kIntString)) = 30;
  EXPECT_EQ(reinterpret_cast<IntNode *>(s.last)->element, 30);
  EXPECT_EQ(s.length, 3);
  xValueFree(&s, &kIntString);

  // A store of a text into the element added to an empty String is released
  // with the String.
  xListValue t{nullptr, nullptr, 0, 1};
  char *e = text("kept");
  // The flags 26 include 8 and 16, that is xafHeld and xafFreeOld, so the text becomes held by the
  // element and a previous value would be freed.
  xValueAssign(xStringElement(&t, 1, &kTextString), &e, 26, &xTypeCharstring);
  expectOneReport("String is empty. One component added, Index set to 1", op);
  EXPECT_EQ(show(t, kTextString), "kept");
  drop(t, kTextString);
}

// --- LString ---

TextLString lstring(std::vector<const char *> items, char marker = 'T') {
  // TextLString has no isAssigned field, so the marker of its texts decides whether a value built
  // here counts as temporary ('T') or held ('V'). Callers may pass at most 4 items, the number of
  // slots.
  TextLString v{};
  for (const char *item : items) v.slots[v.length++] = text(item, marker);
  return v;
}
std::string showL(const TextLString &v) {
  std::string s;
  for (std::int32_t k = 0; k < v.length; ++k) s += (k ? " " : "") + str(v.slots[k]);
  return s;
}
void dropL(TextLString &v) { xValueFree(&v, &kTextLString); }

// First and Last follow the same rule as for String: an address inside a held value, a copy in
// result for a temporary one. Append changes the value in place and takes a temporary element over
// without copying it.
TEST_F(GeneratorsTest, LStringMkFirstLastAndAppend) {
  char *e = text("e");
  TextLString r{};
  xLStringMk(&e, &r, &kTextLString);
  EXPECT_EQ(showL(r), "e");
  dropL(r);

  TextLString held = lstring({"a", "b", "c"}, 'V');
  char *result = nullptr;
  EXPECT_EQ(xLStringFirst(&held, &result, &kTextLString), &held.slots[0]);
  EXPECT_EQ(xLStringLast(&held, &result, &kTextLString), &held.slots[2]);
  TextLString temp = lstring({"a", "b"});
  EXPECT_EQ(xLStringLast(&temp, &result, &kTextLString), &result);
  EXPECT_EQ(str(result), "b");
  xValueFree(&result, &xTypeCharstring);
  expectNoReport();
  TextLString empty{};
  EXPECT_EQ(xLStringFirst(&empty, &result, &kTextLString), &result);
  EXPECT_EQ(result, nullptr);
  expectOneReport("Length is zero", "Operator First");
  EXPECT_EQ(xLStringLast(&empty, &result, &kTextLString), &result);
  expectOneReport("Length is zero", "Operator Last");

  // This append fills the fourth and last slot, so the two appends that follow find the LString
  // full and must leave its content alone.
  char *d = text("d");
  xLStringAppend(&held, &d, &kTextLString);
  EXPECT_EQ(showL(held), "a b c d");
  EXPECT_EQ(held.slots[3], d) << "a temporary element is taken over";
  expectNoReport();
  char *f = text("f");
  xLStringAppend(&held, &f, &kTextLString);  // f is released
  EXPECT_EQ(showL(held), "a b c d");
  expectOneReport("String is full. Component not appended", "Append to string sort with upper size");
  // A refused held element is not released by the call, so the test frees it, unlike the temporary
  // f before it.
  char *g = text("g", 'V');
  xLStringAppend(&held, &g, &kTextLString);  // a held element stays ours
  expectOneReport("String is full. Component not appended", "Append to string sort with upper size");
  xValueFree(&g, &xTypeCharstring);
  dropL(held);
}

TEST_F(GeneratorsTest, LStringConcatAndSubString) {
  struct Case {
    std::vector<const char *> a, b;
    const char *expected;
    const char *reason;
  };
  // A result longer than 4 is cut to the first 4 elements and reported: 3 + 3 elements lose "5"
  // and "6". Elements cut from temporary operands have no owner left in the test, so the call has
  // to release them.
  const Case cases[] = {
      {{"1", "2", "3"}, {"4", "5", "6"}, "1 2 3 4", "Result length > size. Result stripped"},
      {{"1"}, {"2", "3"}, "1 2 3", nullptr},
      {{}, {"2", "3"}, "2 3", nullptr},
      {{"1", "2", "3", "4"}, {"5"}, "1 2 3 4", "Result length > size. Result stripped"},
      {{}, {}, "", nullptr},
  };
  for (char marker : {'T', 'V'}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.expected) + " " + marker);
      TextLString a = lstring(c.a, marker), b = lstring(c.b, marker);
      TextLString r{};
      xLStringConcat(&a, &b, &r, &kTextLString);
      EXPECT_EQ(showL(r), c.expected);
      expectReport(c.reason, "Operator Concat in String");
      dropL(r);
      if (marker == 'V') {
        dropL(a);
        dropL(b);
      }
    }
  }
  // The result may be written over a temporary operand.
  TextLString a = lstring({"x"}), b = lstring({"y"});
  // The value a is operand and result at once, so its elements must survive the write. A single
  // drop of a then releases everything, as b was consumed.
  xLStringConcat(&a, &b, &a, &kTextLString);
  EXPECT_EQ(showL(a), "x y");
  dropL(a);

  struct Sub {
    SDL_Integer start, n;
    const char *expected, *reason;
  };
  const Sub subs[] = {{2, 2, "2 3", nullptr},
                      {3, 2, "", "Start+Substring-1 length is greater than string length"},
                      {0, 1, "", "Start is less than or equal to zero"},
                      {1, -2, "", "SubLength is less than zero"},
                      {1, 0, "", nullptr}};
  for (char marker : {'T', 'V'}) {
    for (const Sub &c : subs) {
      SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.n) + marker);
      TextLString s = lstring({"1", "2", "3"}, marker);
      TextLString r{};
      xLStringSubString(&s, c.start, c.n, &r, &kTextLString);
      EXPECT_EQ(showL(r), c.expected);
      expectReport(c.reason, "Operator SubString");
      dropL(r);
      if (marker == 'V') dropL(s);
    }
  }
  TextLString empty{}, r{};
  xLStringSubString(&empty, 1, 1, &r, &kTextLString);
  expectOneReport("Length is zero", "Operator SubString");
}

// Indexes count from 1 and slots from 0, so index 2 is slot 1. A wrong index gives slot 0 and
// leaves the length as it was.
TEST_F(GeneratorsTest, LStringElementAddressesAndItsErrors) {
  constexpr const char *op = "Extract/Modify of string sort";
  TextLString s = lstring({"a", "b"}, 'V');
  struct Case {
    SDL_Integer i;
    std::int32_t slot;
    const char *reason;
  };
  const Case cases[] = {{1, 0, nullptr}, {2, 1, nullptr}, {3, 0, "Index > string length. Index set to 1"},
                        {0, 0, "Index <= 0. Index set to 1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(xLStringElement(&s, c.i, &kTextLString), &s.slots[c.slot]);
    expectReport(c.reason, op);
  }
  EXPECT_EQ(s.length, 2);
  dropL(s);

  // Empty: the store lands in a default element that belongs to the value.
  TextLString empty{};
  char *e = text("new");
  // Index 3 is replaced by 1 and the length becomes 1, which is why showL() sees the stored text
  // and dropL() frees it.
  xValueAssign(xLStringElement(&empty, 3, &kTextLString), &e, 26, &xTypeCharstring);
  expectOneReport("String is empty. Index set to 1", op);
  EXPECT_EQ(showL(empty), "new");
  dropL(empty);
}

// --- GArray ---

TEST_F(GeneratorsTest, GArrayExtractAndModify) {
  // Sets up a held GArray whose default element is "o" and which has no nodes yet.
  GValue a{};
  xValueDefault(&a, &kGArray);
  char *others = text("o");
  xMakeArray(&a, &kGArray, others);
  a.isAssigned = 1;
  const SDL_Integer i5 = 5, i7 = 7;
  // An index without a node yields the address of others itself, so a store through it would
  // change the value of all indexes that have no node. Writing has to go through xGArrayModify.
  EXPECT_EQ(xGArrayExtract(&a, &i5, &kGArray), &a.others);
  EXPECT_EQ(a.first, nullptr) << "Extract! adds no node";

  // Modify creates the node for index 5 and fills it with its own copy of "o". A shared pointer
  // would be freed twice, once with the node and once with others.
  auto **slot = static_cast<char **>(xGArrayModify(&a, &i5, &kGArray));
  ASSERT_NE(a.first, nullptr);
  auto *node = reinterpret_cast<GNode *>(a.first);
  EXPECT_EQ(node->index, 5);
  EXPECT_EQ(slot, &node->element);
  EXPECT_EQ(str(node->element), "o");
  EXPECT_NE(node->element, a.others) << "a copy of others";
  char *v = text("five");
  xValueAssign(slot, &v, 26, &xTypeCharstring);
  EXPECT_EQ(xGArrayModify(&a, &i5, &kGArray), slot) << "an existing node is reused";
  EXPECT_EQ(xGArrayExtract(&a, &i5, &kGArray), slot);
  EXPECT_EQ(str(*static_cast<char **>(xGArrayExtract(&a, &i7, &kGArray))), "o");
  xGArrayModify(&a, &i7, &kGArray);
  // A second new index is appended behind the first, and last has to follow, or later additions
  // would lose nodes.
  EXPECT_EQ(a.last, a.first->next);
  expectNoReport();
  xValueFree(&a, &kGArray);

  // A GArray indexed by Charstring: the index stays the caller's.
  const xGArrayDescriptor textIndexed{{scGArray, kHeapAll | xtfInit, sizeof(GValue), nullptr, "GT", nullptr, nullptr},
                                      &xTypeCharstring, &xTypeCharstring, sizeof(TextNode) + sizeof(char *),
                                      static_cast<std::int32_t>(sizeof(xListNode *)),
                                      static_cast<std::int32_t>(sizeof(xListNode *) + sizeof(char *)),
                                      offsetof(GValue, others)};
  GValue t{};
  xValueDefault(&t, &textIndexed);
  char *key = text("key");
  xGArrayModify(&t, &key, &textIndexed);
  EXPECT_EQ(str(key), "key");
  char *same = text("key", 'V');
  // The text "key" is the same but sits at another address, so the lookup must compare contents.
  // The node already exists from the call above, so Modify adds none and both calls give one
  // address, whichever runs first.
  EXPECT_EQ(xGArrayExtract(&t, &same, &textIndexed), xGArrayModify(&t, &key, &textIndexed));
  // The node holds its own copy of the index, so both keys are freed here and the GArray
  // separately.
  xValueFree(&key, &xTypeCharstring);
  xValueFree(&same, &xTypeCharstring);
  xValueFree(&t, &textIndexed);
}

}  // namespace
