#include "predefined/charstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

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

class CharstringTest : public ::testing::Test {
 protected:
  void SetUp() override { testcapture::install(); }
  void TearDown() override {
    xResetHooks();
    xMonKernel.stopAfterError = 0;
  }
};

// Releases a test text of any marker (a heap text marked as a literal too).
void drop(char *&t) {
  if (t && t[0] == 'L') xFreeOf(t);
  xValueFree(&t, &xTypeCharstring);
}

// An operand built for a case: none (null), held or temporary.
char *operand(const char *s, char marker) { return s ? text(s, marker) : nullptr; }

TEST_F(CharstringTest, MkStringMakesATemporaryOfOneCharacterAndRefusesNul) {
  char *s = xCharstringMk('q');
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 'T');
  EXPECT_EQ(str(s), "q");
  drop(s);
  expectNoReport();

  EXPECT_EQ(xCharstringMk('\0'), nullptr);
  expectOneReport("Character NUL not allowed.", "MkString in sort Charstring");
}

TEST_F(CharstringTest, ExtractFirstLastAndLengthWithTheirErrors) {
  struct Case {
    const char *name;
    std::function<SDL_Integer(char *)> call;
    const char *value;  // null: the empty string as null
    char marker;
    SDL_Integer expected;
    const char *reason, *op;
  };
  const auto extract = [](SDL_Integer i) { return [i](char *s) -> SDL_Integer { return xCharstringExtract(s, i); }; };
  const auto first = [](char *s) -> SDL_Integer { return xCharstringFirst(s); };
  const auto last = [](char *s) -> SDL_Integer { return xCharstringLast(s); };
  const auto length = [](char *s) -> SDL_Integer { return xCharstringLength(s); };
  const char *bounds = "Index out of bounds.";
  const char *zero = "Charstring length is zero.";
  const Case cases[] = {
      {"extract 3", extract(3), "abc", 'T', 'c', nullptr, nullptr},
      {"extract 1 held", extract(1), "abc", 'V', 'a', nullptr, nullptr},
      {"extract 0", extract(0), "abc", 'T', 0, bounds, "Extract! in sort Charstring"},
      {"extract 4", extract(4), "abc", 'V', 0, bounds, "Extract! in sort Charstring"},
      {"extract -1", extract(-1), "abc", 'T', 0, bounds, "Extract! in sort Charstring"},
      {"extract of empty", extract(1), nullptr, 'T', 0, bounds, "Extract! in sort Charstring"},
      {"extract of marker only", extract(1), "", 'T', 0, bounds, "Extract! in sort Charstring"},
      {"first", first, "xyz", 'T', 'x', nullptr, nullptr},
      {"last", last, "xyz", 'V', 'z', nullptr, nullptr},
      {"first of empty", first, nullptr, 'T', 0, zero, "First in sort Charstring"},
      {"last of marker only", last, "", 'T', 0, zero, "Last in sort Charstring"},
      {"first of marker only", first, "", 'V', 0, zero, "First in sort Charstring"},
      {"length", length, "hello", 'T', 5, nullptr, nullptr},
      {"length held", length, "hello", 'V', 5, nullptr, nullptr},
      {"length of empty", length, nullptr, 'T', 0, nullptr, nullptr},
      {"length of marker only", length, "", 'T', 0, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *s = operand(c.value, c.marker);
    EXPECT_EQ(c.call(s), c.expected);
    expectReport(c.reason, c.op);
    if (c.marker == 'V') {  // a held operand is left alone
      EXPECT_EQ(str(s), c.value);
      drop(s);
    }
  }
}

TEST_F(CharstringTest, SubStringChecksInOrderAndReleasesTheOperand) {
  constexpr const char *op = "SubString in sort Charstring";
  struct Case {
    const char *value;
    SDL_Integer start, n;
    const char *expected;  // null: the empty string (null)
    const char *reason;
  };
  const Case cases[] = {
      {"hello", 2, 3, "ell", nullptr},
      {"hello", 1, 5, "hello", nullptr},
      {"hello", 5, 1, "o", nullptr},
      {"hello", 4, 3, nullptr, "Start + Substring length is greater than string length."},
      {"hello", 1, 0, nullptr, nullptr},
      {"hello", 9, 0, nullptr, nullptr},  // n = 0 is checked before the range
      {"hello", 0, 2, nullptr, "Start is less than or equal to zero."},
      {"hello", -3, 0, nullptr, "Start is less than or equal to zero."},
      {"hello", 2, -1, nullptr, "SubLength is less than zero."},
      {"hello", 2147483647, 2147483647, nullptr, "Start + Substring length is greater than string length."},
      {nullptr, 1, 0, nullptr, "Charstring length is zero."},
      {"", 1, 1, nullptr, "Charstring length is zero."},
  };
  for (char marker : {'T', 'V'}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.value ? c.value : "(null)") + " " + std::to_string(c.start) + " " +
                   std::to_string(c.n) + " " + marker);
      char *s = operand(c.value, marker);
      char *r = xCharstringSubString(s, c.start, c.n);
      if (c.expected) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r[0], 'T');
        EXPECT_EQ(str(r), c.expected);
        EXPECT_NE(r, s);
      } else {
        EXPECT_EQ(r, nullptr);
      }
      expectReport(c.reason, op);
      drop(r);
      if (marker == 'V') drop(s);
    }
  }
}

TEST_F(CharstringTest, ConcatenationOwnershipCases) {
  struct Case {
    const char *name;
    const char *a, *b;  // null: the empty string as null
    char ma, mb;
    const char *expected;  // null: the result is null
    int same;              // 1: the result is a itself, 2: b itself, 0: new or null
  };
  const Case cases[] = {
      {"both null", nullptr, nullptr, 'T', 'T', nullptr, 0},
      {"temporary with null", "ab", nullptr, 'T', 'T', "ab", 1},
      {"null with temporary", nullptr, "ab", 'T', 'T', "ab", 2},
      {"held with null copies", "ab", nullptr, 'V', 'T', "ab", 0},
      {"null with held copies", nullptr, "ab", 'T', 'V', "ab", 0},
      {"literal with null copies", "ab", nullptr, 'L', 'T', "ab", 0},
      {"held marker only with null is null", "", nullptr, 'V', 'T', nullptr, 0},
      {"temporary marker only with null is null", nullptr, "", 'T', 'T', nullptr, 0},
      {"two temporaries", "ab", "cde", 'T', 'T', "abcde", 0},
      {"held and temporary", "ab", "cde", 'V', 'T', "abcde", 0},
      {"temporary and held", "ab", "cde", 'T', 'V', "abcde", 0},
      {"two held", "ab", "cde", 'V', 'V', "abcde", 0},
      {"marker only and text", "", "x", 'T', 'V', "x", 0},
      {"two marker only", "", "", 'T', 'V', nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *a = operand(c.a, c.ma);
    char *b = operand(c.b, c.mb);
    char *r = xCharstringConcat(a, b);
    if (!c.expected) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r[0], 'T');
      EXPECT_EQ(str(r), c.expected);
    }
    if (c.same == 1) {
      EXPECT_EQ(r, a);
    } else if (c.same == 2) {
      EXPECT_EQ(r, b);
    } else if (r) {
      if (c.ma != 'T') {
        EXPECT_NE(r, a);
      }
      if (c.mb != 'T') {
        EXPECT_NE(r, b);
      }
    }
    // Held operands stay as they were; temporaries were consumed.
    if (a && c.ma != 'T') {
      EXPECT_EQ(str(a), c.a);
      drop(a);
    }
    if (b && c.mb != 'T') {
      EXPECT_EQ(str(b), c.b);
      drop(b);
    }
    drop(r);
  }
  expectNoReport();
}

TEST_F(CharstringTest, ConcatenationOfAValueWithItself) {
  char *held = text("ab", 'V');
  char *r = xCharstringConcat(held, held);
  EXPECT_EQ(str(r), "abab");
  EXPECT_EQ(str(held), "ab");
  drop(r);
  drop(held);

  char *temp = text("xy");  // one temporary given twice is released once
  r = xCharstringConcat(temp, temp);
  EXPECT_EQ(str(r), "xyxy");
  drop(r);
}

TEST_F(CharstringTest, RepeatedAppendToATemporaryKeepsTheText) {
  char *acc = nullptr;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    acc = xCharstringConcat(acc, xCharstringMk(c));
    expected += c;
  }
  EXPECT_EQ(acc[0], 'T');
  EXPECT_EQ(str(acc), expected);
  EXPECT_EQ(xCharstringLength(acc), 300);  // consumes acc
}

// The concatenation remembers the length of the temporary it built last;
// what happens to that text in between must never make it use a wrong one.
TEST_F(CharstringTest, AppendAfterTheLastResultChangedHands) {
  // Released, and a new temporary of another length made (likely at the
  // same address).
  char *a = xCharstringConcat(text("abcdef", 'T'), text("gh", 'T'));
  xValueFree(&a, &xTypeCharstring);
  char *b = xCharstringConcat(text("x", 'T'), xCharstringMk('y'));
  char *c = xCharstringConcat(xCharstringFromChars("pq", 2), b);
  EXPECT_EQ(str(c), "pqxy");
  drop(c);
  // Taken over by a variable (held), shortened by Modify! is impossible, but
  // the variable's text is copied, not extended.
  char *variable = nullptr;
  char *t = xCharstringConcat(text("abc", 'T'), text("d", 'T'));
  xValueAssign(&variable, &t, 8, &xTypeCharstring);
  char *joined = xCharstringConcat(variable, text("e", 'T'));
  EXPECT_EQ(str(joined), "abcde");
  EXPECT_EQ(str(variable), "abcd");
  drop(joined);
  drop(variable);
}

// A concatenation result released as a plain block (not as a Charstring),
// whose block comes back for a shorter text: the characters of the old
// result are still in the block beyond the new text's end.
TEST_F(CharstringTest, AppendToATextInTheBlockOfAnUnforgottenResult) {
  // Texts of 7 to 13 characters share the size class of the result's block.
  for (const char *shorter : {"pqrstuv", "pqrstuvwx", "pqrstuvwxyzab"}) {
    SCOPED_TRACE(shorter);
    char *joined = xCharstringConcat(text("abcdefgh", 'T'), text("ijklmn", 'T'));
    ASSERT_EQ(str(joined), "abcdefghijklmn");
    void *block = joined;
    xFree(&block);
    char *t = xCharstringFromChars(shorter, static_cast<std::int32_t>(std::strlen(shorter)));
    char *result = xCharstringConcat(t, text("z", 'T'));
    EXPECT_EQ(str(result), std::string(shorter) + "z");
    drop(result);
  }
}

TEST_F(CharstringTest, ModifyReturnsAWritableAddressInEveryCase) {
  // Valid index: the character in place.
  char *v = text("abc", 'V');
  *xCharstringModify(&v, 2) = 'X';
  EXPECT_EQ(str(v), "aXc");
  expectNoReport();

  // Beyond the end: reported, the store lands on character 1.
  for (SDL_Integer i : {0, 4, 5, -2}) {
    SCOPED_TRACE(i);
    *xCharstringModify(&v, i) = 'Q';
    EXPECT_EQ(str(v), "QXc");
    expectOneReport("Index out of bounds.", "Modify! in sort Charstring");
  }
  drop(v);

  // Empty string, null or marker only: reported, the store changes nothing.
  char *empty = nullptr;
  *xCharstringModify(&empty, 1) = 'z';
  EXPECT_EQ(empty, nullptr);
  expectOneReport("Index out of bounds.", "Modify! in sort Charstring");
  char *marker = text("", 'V');
  *xCharstringModify(&marker, 1) = 'z';
  EXPECT_EQ(str(marker), "");
  EXPECT_EQ(marker[1], '\0');
  expectOneReport("Index out of bounds.", "Modify! in sort Charstring");
  drop(marker);

  // A variable referring to a constant literal gets its own text first.
  static const char literal[] = "Lkey";
  char *lit = const_cast<char *>(literal);
  *xCharstringModify(&lit, 1) = 'm';
  EXPECT_NE(lit, literal);
  EXPECT_EQ(lit[0], 'V');
  EXPECT_EQ(str(lit), "mey");
  EXPECT_STREQ(literal, "Lkey");
  expectNoReport();
  drop(lit);
}

TEST_F(CharstringTest, SyntypeTestsAndTheirChecks) {
  struct Case {
    const char *value;
    bool ia5, numeric, printable, visible;
  };
  const Case cases[] = {
      {"", true, true, true, true},
      {"12 34", true, true, true, true},
      {"a_b", true, false, false, true},
      {"Az09 '()+,-./:=?", true, false, true, true},
      {"a!", true, false, false, true},
      {"tab\t", true, false, false, false},
      {"\x7f", true, false, false, false},
      {"~", true, false, false, true},
      {"\x80", false, false, false, false},
      {"\xff", false, false, false, false},
  };
  struct Sort {
    std::int32_t (*test)(const void *);
    SDL_Charstring (*assign)(SDL_Charstring);
    SDL_Charstring (*index)(SDL_Charstring);
    const char *name;
    bool Case::*expected;
  };
  const Sort sorts[] = {
      {xIA5StringTest, xIA5StringAssignCheck, xIA5StringIndexCheck, "IA5String", &Case::ia5},
      {xNumericStringTest, xNumericStringAssignCheck, xNumericStringIndexCheck, "NumericString", &Case::numeric},
      {xPrintableStringTest, xPrintableStringAssignCheck, xPrintableStringIndexCheck, "PrintableString",
       &Case::printable},
      {xVisibleStringTest, xVisibleStringAssignCheck, xVisibleStringIndexCheck, "VisibleString", &Case::visible},
  };
  for (const Sort &sort : sorts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(sort.name) + " '" + c.value + "'");
      const bool ok = c.*(sort.expected);
      char *s = text(c.value, 'V');
      EXPECT_EQ(sort.test(&s) != 0, ok);
      EXPECT_EQ(sort.assign(s), s);
      EXPECT_EQ(testcapture::count(std::string("\nError in assignment in sort ") + sort.name + ":\n  "), ok ? 0 : 1)
          << testcapture::output();
      testcapture::install();
      EXPECT_EQ(sort.index(s), s);
      EXPECT_EQ(testcapture::count(std::string("\nError in SDL array index in sort ") + sort.name + ":\n  "),
                ok ? 0 : 1)
          << testcapture::output();
      testcapture::install();
      EXPECT_EQ(str(s), c.value);
      drop(s);
    }
    char *null = nullptr;
    EXPECT_TRUE(sort.test(&null));
    EXPECT_EQ(sort.assign(null), nullptr);
    expectNoReport();
  }
}

TEST_F(CharstringTest, OctetBitAccessAndDivision) {
  SDL_Octet o = 0xA5;  // 1010 0101
  for (SDL_Integer i = 0; i < 8; ++i) EXPECT_EQ(xOctetExtract(o, i), (0xA5 >> i) & 1) << i;
  EXPECT_EQ(xOctetModify(&o, 7), &o);
  EXPECT_EQ(xOctetModify(&o, 0), &o);
  expectNoReport();
  for (SDL_Integer i : {-1, 8, 100}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(xOctetExtract(0xFF, i), 0);
    expectOneReport("Index out of bounds.", "Extract! in sort Octet");
    EXPECT_EQ(xOctetModify(&o, i), &o);
    expectOneReport("Index out of bounds.", "Modify! in sort Octet");
  }

  struct Case {
    SDL_Octet (*fn)(SDL_Octet, SDL_Octet);
    SDL_Octet a, b, expected;
    const char *reason, *op;
  };
  const Case cases[] = {
      {xOctetDiv, 200, 7, 28, nullptr, nullptr},
      {xOctetDiv, 255, 1, 255, nullptr, nullptr},
      {xOctetMod, 200, 7, 4, nullptr, nullptr},
      {xOctetRem, 200, 7, 4, nullptr, nullptr},
      {xOctetMod, 255, 16, 15, nullptr, nullptr},
      {xOctetDiv, 9, 0, 0, "Octet division with 0", "Division in sort Octet"},
      {xOctetMod, 9, 0, 0, "Right operand is 0", "Mod operator in sort Octet"},
      {xOctetRem, 9, 0, 0, "Right operand is 0", "Rem operator in sort Octet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(c.fn(c.a, c.b), c.expected);
    expectReport(c.reason, c.op);
  }
}

TEST_F(CharstringTest, OctetFromTextConversions) {
  struct Case {
    SDL_Octet (*fn)(SDL_Charstring);
    const char *value;  // null: the empty string as null
    SDL_Octet expected;
    const char *reason, *op;
  };
  const char *bitOp = "BitStr in sort Octet";
  const char *hexOp = "HexStr in sort Octet";
  const Case cases[] = {
      {xOctetBitStr, "10000000", 128, nullptr, nullptr},
      {xOctetBitStr, "1", 128, nullptr, nullptr},
      {xOctetBitStr, "101", 160, nullptr, nullptr},
      {xOctetBitStr, "00000011", 3, nullptr, nullptr},
      {xOctetBitStr, "11111111", 255, nullptr, nullptr},
      {xOctetBitStr, "", 0, nullptr, nullptr},
      {xOctetBitStr, nullptr, 0, nullptr, nullptr},
      {xOctetBitStr, "100000000", 0, "An Octet should consist of not more than 8 characters 0 or 1.", bitOp},
      {xOctetBitStr, "12", 0, "An Octet should consist only of characters 0 or 1.", bitOp},
      {xOctetBitStr, "1x1", 0, "An Octet should consist only of characters 0 or 1.", bitOp},
      {xOctetHexStr, "ff", 255, nullptr, nullptr},
      {xOctetHexStr, "A0", 160, nullptr, nullptr},
      {xOctetHexStr, "0b", 11, nullptr, nullptr},
      {xOctetHexStr, "", 0, "An Octet should consist of 2 HEX values.", hexOp},
      {xOctetHexStr, nullptr, 0, "An Octet should consist of 2 HEX values.", hexOp},
      {xOctetHexStr, "abc", 0, "An Octet should consist of 2 HEX values.", hexOp},
      {xOctetHexStr, "g1", 0, "Illegal character in Charstring (not digit or a-f).", hexOp},
      {xOctetHexStr, "1G", 0, "Illegal character in Charstring (not digit or a-f).", hexOp},
  };
  for (char marker : {'T', 'V'}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.value ? c.value : "(null)") + " " + marker);
      char *s = operand(c.value, marker);
      EXPECT_EQ(c.fn(s), c.expected);
      expectReport(c.reason, c.op);
      if (marker == 'V') drop(s);  // temporaries were released, on error too
    }
  }
}

}  // namespace

namespace {

// What an assignment left behind, in a form two runs can be compared by.
struct AssignOutcome {
  std::string dstText;
  char dstMarker;  // 0 for null
  bool srcNull;
  bool shared;  // destination and source hold the same text
  bool operator==(const AssignOutcome &o) const {
    return dstText == o.dstText && dstMarker == o.dstMarker && srcNull == o.srcNull && shared == o.shared;
  }
};

enum class Source { Null, MarkerHeld, MarkerTemporary, Temporary, Held, Literal, SameAsDestination };

char *makeSource(Source kind) {
  switch (kind) {
    case Source::Null: return nullptr;
    case Source::MarkerHeld: return text("", 'V');
    case Source::MarkerTemporary: return text("", 'T');
    case Source::Temporary: return text("ab", 'T');
    case Source::Held: return text("ab", 'V');
    case Source::Literal: return text("ab", 'L');
    case Source::SameAsDestination: return nullptr;
  }
  return nullptr;
}

AssignOutcome runAssign(bool specific, Source kind, bool oldValue, std::int32_t flags) {
  char *dst = oldValue ? text("old", 'V') : nullptr;
  char *old = dst;
  char *src = kind == Source::SameAsDestination ? dst : makeSource(kind);
  const bool literal = kind == Source::Literal;
  char *literalText = literal ? src : nullptr;
  if (specific) xCharstringAssign(&dst, &src, flags);
  else xValueAssign(&dst, &src, flags, &xTypeCharstring);
  AssignOutcome out{str(dst), dst ? dst[0] : '\0', src == nullptr, dst && dst == src};
  // Without xafFreeOld the old value is the caller's to release.
  if (old && !(flags & 16) && old != dst && old != src) xValueFree(&old, &xTypeCharstring);
  // Release what is left: the destination, and the source unless it was
  // taken over or is the destination itself.
  if (src && src != dst && !literal) xValueFree(&src, &xTypeCharstring);
  if (dst) {
    if (dst[0] == 'L') xFreeOf(dst);
    else xValueFree(&dst, &xTypeCharstring);
  }
  if (literalText && literalText != dst) xFreeOf(literalText);
  return out;
}

}  // namespace

// The Charstring assignment used by generated code must do exactly what the
// general assignment does with the Charstring descriptor.
TEST_F(CharstringTest, SpecificAssignmentMatchesTheGeneralOne) {
  const Source sources[] = {Source::Null, Source::MarkerHeld, Source::MarkerTemporary, Source::Temporary,
                            Source::Held, Source::Literal, Source::SameAsDestination};
  const std::int32_t flagSets[] = {2, 8, 9, 10, 12, 25, 26, 28};
  for (Source kind : sources)
    for (bool oldValue : {false, true})
      for (std::int32_t flags : flagSets) {
        // A source that the assignment takes over leaves nothing to compare
        // twice on the same record, so each run makes its own values.
        if (kind == Source::SameAsDestination && !oldValue) continue;
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(kind) << " old " << oldValue
                                        << " flags " << flags);
        EXPECT_EQ(runAssign(true, kind, oldValue, flags), runAssign(false, kind, oldValue, flags));
      }
}

// The input of a signal parameter into a variable: whatever the parameter
// holds, the same as the general assignment with xafHeld | xafFreeOld
// followed by clearing the parameter.
AssignOutcome runTakeOver(bool specific, Source kind, bool oldValue) {
  char *dst = oldValue ? text("old", 'V') : nullptr;
  char *src = kind == Source::SameAsDestination ? dst : makeSource(kind);
  char *const original = src;
  if (specific) {
    xCharstringTakeOver(&dst, &src);
  } else {
    xValueAssign(&dst, &src, 8 | 16, &xTypeCharstring);
    src = nullptr;
  }
  AssignOutcome out{str(dst), dst ? dst[0] : '\0', src == nullptr, original && dst == original};
  // Left over: a literal and a held empty text, which are never taken.
  if (kind == Source::Literal || kind == Source::MarkerHeld) {
    char *left = original;
    xFreeOf(left);
  }
  if (dst) xValueFree(&dst, &xTypeCharstring);
  return out;
}

TEST_F(CharstringTest, TakeOverMatchesTheGeneralAssignment) {
  const Source sources[] = {Source::Null, Source::MarkerHeld, Source::MarkerTemporary, Source::Temporary,
                            Source::Held, Source::Literal, Source::SameAsDestination};
  for (Source kind : sources)
    for (bool oldValue : {false, true}) {
      if (kind == Source::SameAsDestination && !oldValue) continue;
      SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(kind) << " old " << oldValue);
      EXPECT_EQ(runTakeOver(true, kind, oldValue), runTakeOver(false, kind, oldValue));
    }
}

// Extract! remembers the length of the held text it measured last; every
// way a text can change or go away must be seen.
TEST_F(CharstringTest, ExtractSeesChangesOfAMeasuredText) {
  char *v = text("abcdef", 'V');
  EXPECT_EQ(xCharstringExtract(v, 6), 'f');
  *xCharstringModify(&v, 2) = 'X';
  EXPECT_EQ(xCharstringExtract(v, 2), 'X');
  expectNoReport();
  // Released, and a shorter text made (often at the same address).
  xValueFree(&v, &xTypeCharstring);
  char *w = text("ab", 'V');
  expectNoReport();
  EXPECT_EQ(xCharstringExtract(w, 3), '\0');
  expectOneReport("Index out of bounds.", "Extract! in sort Charstring");
  xValueFree(&w, &xTypeCharstring);
  // A temporary extended in place by concatenation, then held.
  char *t = xCharstringConcat(text("ab", 'T'), text("c", 'T'));
  char *held = nullptr;
  xValueAssign(&held, &t, 8, &xTypeCharstring);
  EXPECT_EQ(xCharstringExtract(held, 3), 'c');
  char *longer = xCharstringConcat(xCharstringFromChars("xy", 2), held);
  EXPECT_EQ(str(longer), "xyabc");
  EXPECT_EQ(xCharstringExtract(held, 3), 'c');
  drop(longer);
  drop(held);
}
