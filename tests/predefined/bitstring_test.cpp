/*
 * Tests the bit string and octet string operators for their results, the reports they raise and
 * who releases the operand bytes. The helpers bits and octets build operands either as
 * temporaries, which the called operator releases, or as held values, which the test must drop
 * itself. Results pass through expectResult, which checks and then releases them, so a result must
 * not be used afterwards. Error cases return a defined value as well as raising a report, and both
 * are checked.
 */
#include "predefined/bitstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture.h"
#include "kernel/alloc.h"
#include "predefined/charstring.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "reports.h"

using testreports::expectNoReport;
using testreports::expectOneReport;
using testreports::expectReport;
using testreports::text;

namespace {

// Hooks and stopAfterError are global state, so they are put back after each test to keep one test
// from affecting the next.
class BitStringTest : public ::testing::Test {
 protected:
  void SetUp() override { testcapture::install(); }
  void TearDown() override {
    xResetHooks();
    xMonKernel.stopAfterError = 0;
  }
};

// A Bit_string from "1100", or an Octet_string from hex pairs "ab c0".
SDL_Bit_String bits(const char *s, bool held = false) {
  const std::int32_t n = static_cast<std::int32_t>(std::strlen(s));
  // The second field is the isAssigned mark: set for a held value, clear for a temporary. An empty
  // string has null bits and no allocation.
  SDL_Bit_String b{n, held, n ? static_cast<unsigned char *>(xAlloc(static_cast<std::size_t>(n))) : nullptr};
  // Each bit takes a whole byte holding 0 or 1; a character other than '1' gives 0.
  for (std::int32_t i = 0; i < n; ++i) b.bits[i] = s[i] == '1';
  return b;
}
SDL_Octet_String octets(std::initializer_list<unsigned char> v, bool held = false) {
  const auto n = static_cast<std::int32_t>(v.size());
  // Same layout as a bit string, but each byte holds a full octet, so {0xAB, 0xC0} has length 2,
  // not 16.
  SDL_Octet_String b{n, held, n ? static_cast<unsigned char *>(xAlloc(v.size())) : nullptr};
  std::int32_t i = 0;
  for (unsigned char c : v) b.bits[i++] = c;
  return b;
}
std::string show(const SDL_Bit_String &b) {
  std::string s;
  // A byte other than 0 or 1 shows up as a different character, for instance 2 as '2', and so
  // fails the comparison.
  for (std::int32_t i = 0; i < b.length; ++i) s += static_cast<char>('0' + b.bits[i]);
  return s;
}
std::string hex(const SDL_Octet_String &o) {
  std::string s;
  // Room for a blank, two hex digits and the terminating null.
  char buf[4];
  for (std::int32_t i = 0; i < o.length; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", o.bits[i]);
    s += buf;
  }
  return s;
}
void drop(SDL_Bit_String &b) { xValueFree(&b, &xTypeBitString); }
// A result: a temporary whose bytes match its length.
void expectResult(SDL_Bit_String &r, const std::string &expected, bool asHex = false) {
  EXPECT_EQ(r.isAssigned, 0);
  EXPECT_EQ(asHex ? hex(r) : show(r), expected);
  // An empty result must not carry an allocation.
  if (r.length == 0) {
    EXPECT_EQ(r.bits, nullptr);
  }
  // The result belongs to the caller, so it is released here, and the caller's variable can then
  // be overwritten.
  drop(r);
}

TEST_F(BitStringTest, BitOperatorsOverOperandsOfDifferentLength) {
  using Fn = SDL_Bit_String (*)(SDL_Bit_String, SDL_Bit_String);
  struct Case {
    const char *name;
    Fn fn;
    const char *a, *b, *expected;
  };
  // The result is as long as the longer operand. Past the end of the shorter one these rows expect
  // 0 for and, but 1 for or, xor and implies: 1100 or 10 gives 1, 1 from the first two places and
  // then 1, 1, so 1111.
  const Case cases[] = {
      {"and", xBitStringAnd, "1100", "10", "1000"},   {"or", xBitStringOr, "1100", "10", "1111"},
      {"xor", xBitStringXor, "1100", "10", "0111"},   {"implies", xBitStringImplies, "1100", "10", "1011"},
      {"and short left", xBitStringAnd, "1", "111", "100"},
      {"or short left", xBitStringOr, "0", "000", "011"},
      {"xor equal", xBitStringXor, "1010", "0110", "1100"},
      {"implies equal", xBitStringImplies, "1100", "1010", "1011"},
      {"and empty", xBitStringAnd, "", "", ""},       {"or with empty", xBitStringOr, "", "01", "11"},
      {"concat", xBitStringConcat, "110", "01", "11001"},
      {"concat empty left", xBitStringConcat, "", "01", "01"},
      {"concat empty both", xBitStringConcat, "", "", ""},
  };
  for (bool held : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (held ? " held" : " temporary"));
      // Operands are built anew for each case, because the operator releases temporaries.
      SDL_Bit_String a = bits(c.a, held), b = bits(c.b, held);
      SDL_Bit_String r = c.fn(a, b);
      expectResult(r, c.expected);
      if (held) {  // held operands are untouched and still ours
        EXPECT_EQ(show(a), c.a);
        EXPECT_EQ(show(b), c.b);
        drop(a);
        drop(b);
      }
    }
  }
  // One temporary given as both operands is released once.
  SDL_Bit_String t = bits("10");
  // Both arguments share one bits pointer, and the call releases it, so t must not be read or
  // dropped afterwards.
  SDL_Bit_String r = xBitStringXor(t, t);
  expectResult(r, "00");
  expectNoReport();
}

TEST_F(BitStringTest, NotMkLengthFirstLast) {
  SDL_Bit_String r = xBitStringNot(bits("1001"));
  expectResult(r, "0110");
  r = xBitStringNot(bits(""));
  expectResult(r, "");
  r = xBitStringMk(1);
  expectResult(r, "1");
  r = xBitStringMk(0);
  expectResult(r, "0");

  EXPECT_EQ(xBitStringLength(bits("10101")), 5);
  EXPECT_EQ(xBitStringLength(bits("")), 0);
  EXPECT_EQ(xBitStringFirst(bits("011")), 0);
  EXPECT_EQ(xBitStringLast(bits("011")), 1);
  // Held, because it is passed to two calls; a temporary would already be gone after the first.
  SDL_Bit_String held = bits("10", true);
  EXPECT_EQ(xBitStringFirst(held), 1);
  EXPECT_EQ(xBitStringLast(held), 0);
  EXPECT_EQ(show(held), "10");
  drop(held);
  // Placed before the empty operands below, which do raise reports.
  expectNoReport();

  // First and Last of an empty string return 0 in addition to the report.
  EXPECT_EQ(xBitStringFirst(bits("")), 0);
  expectOneReport("Bit_String length is zero.", "First in sort Bit_String");
  EXPECT_EQ(xBitStringLast(bits("")), 0);
  expectOneReport("Bit_String length is zero.", "Last in sort Bit_String");
}

TEST_F(BitStringTest, ExtractAndModifyWithIndexErrors) {
  // Held, since it is used repeatedly and Modify hands out a pointer into its bytes. Indexes start
  // at 0, so index 3 is the last bit.
  SDL_Bit_String v = bits("0110", true);
  EXPECT_EQ(xBitStringExtract(v, 1), 1);
  EXPECT_EQ(xBitStringExtract(v, 3), 0);
  *xBitStringModify(&v, 3) = 1;
  EXPECT_EQ(show(v), "0111");
  expectNoReport();

  // Below the range, the first index past the end of the four bits in v, and far beyond it.
  for (SDL_Integer i : {-1, 4, 100}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(xBitStringExtract(bits("11"), i), 0);  // the temporary is released on error too
    expectOneReport("Index out of bounds.", "Extract! in sort Bit_String/Octet_String");
    *xBitStringModify(&v, i) = 1;  // lands on byte 0
    // The first round turns 0111 into 1111; later rounds write the same 1 to byte 0 again.
    EXPECT_EQ(show(v), "1111");
    expectOneReport("Index out of bounds.", "Modify! in sort Bit_String/Octet_String");
  }
  drop(v);

  // With no bytes at all there is no byte 0 to fall back on, so Modify must still return a pointer
  // that can be written to.
  SDL_Bit_String empty{0, 1, nullptr};
  unsigned char *p = xBitStringModify(&empty, 0);
  // An assertion that ends the test, because the next statement writes through p.
  ASSERT_NE(p, nullptr);
  *p = 1;  // a scratch byte: nothing visible changes
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.bits, nullptr);
  expectOneReport("Index out of bounds.", "Modify! in sort Bit_String/Octet_String");

  // Octet_string bytes are whole octets.
  SDL_Octet_String o = octets({0xAB, 0xC0}, true);
  EXPECT_EQ(xBitStringExtract(o, 1), 0xC0);
  drop(o);
}

TEST_F(BitStringTest, SubStringChecksInOrder) {
  constexpr const char *op = "SubString in sort Bit_String/Octet_String";
  struct Case {
    const char *value;
    SDL_Integer start, n;
    const char *expected;
    const char *reason;
  };
  // The rows fix the order of the checks. Length 0 is accepted even with start 9 beyond the end,
  // yet an empty string is reported even for length 0. Start 5 with length 2 needs 7 of 6 bits and
  // fails; 2147483647 + 1 does not fit a signed 32-bit integer and must still be reported as too
  // long.
  const Case cases[] = {
      {"110010", 0, 2, "11", nullptr},
      {"110010", 2, 3, "001", nullptr},
      {"110010", 5, 1, "0", nullptr},
      {"110010", 3, 0, "", nullptr},
      {"110010", 9, 0, "", nullptr},
      {"110010", 5, 2, "", "Start + Substring length is greater than string length."},
      {"110010", 2147483647, 1, "", "Start + Substring length is greater than string length."},
      {"110010", -1, 2, "", "Substring start too small."},
      {"110010", 1, -1, "", "SubLength is less than zero."},
      {"", 0, 0, "", "Bit_String length is zero."},
  };
  for (bool held : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.start) + " " + std::to_string(c.n));
      SDL_Bit_String b = bits(c.value, held);
      SDL_Bit_String r = xBitStringSubString(b, c.start, c.n);
      expectResult(r, c.expected);
      // A null reason marks the rows whose call succeeds.
      expectReport(c.reason, op);
      // A temporary was already released by the call, on the error paths too.
      if (held) drop(b);
    }
  }
}

TEST_F(BitStringTest, ConversionsFromText) {
  using Fn = SDL_Bit_String (*)(SDL_Charstring);
  struct Case {
    const char *name;
    Fn fn;
    const char *value;
    const char *expected;  // bits, or hex octets
    bool asHex;
    const char *reason, *op;
  };
  const char *hexReason = "Illegal character in Charstring (not digit or a-f).";
  // Hex digits become four bits each: a5 gives 1010 0101. Octet strings are filled with zeros on
  // the right: 101010101 gives AA and then a lone 1, which becomes 10000000, so 80; ABC gives AB
  // C0. A wrong character counts as 1 for the Bit_String BitStr but as 0 in the other conversions,
  // so 1x1 becomes 101 and then A0.
  const Case cases[] = {
      {"bitstr", xBitStringBitStr, "1101", "1101", false, nullptr, nullptr},
      {"bitstr empty", xBitStringBitStr, "", "", false, nullptr, nullptr},
      {"bitstr wrong character gives 1", xBitStringBitStr, "0x0", "010", false,
       "Illegal character in Charstring (not 0 or 1)->", "BitStr in sort Bit_String"},
      {"hexstr", xBitStringHexStr, "a5", "10100101", false, nullptr, nullptr},
      {"hexstr upper", xBitStringHexStr, "F0", "11110000", false, nullptr, nullptr},
      {"hexstr 1g", xBitStringHexStr, "1g", "00010000", false, hexReason, "HexStr in sort Bit_String"},
      {"hexstr two wrong, one report", xBitStringHexStr, "zz", "00000000", false, hexReason,
       "HexStr in sort Bit_String"},
      {"octet bitstr 1", xOctetStringBitStr, "1", "80", true, nullptr, nullptr},
      {"octet bitstr 9", xOctetStringBitStr, "101010101", "AA 80", true, nullptr, nullptr},
      {"octet bitstr 8", xOctetStringBitStr, "00000001", "01", true, nullptr, nullptr},
      {"octet bitstr empty", xOctetStringBitStr, "", "", true, nullptr, nullptr},
      {"octet bitstr wrong gives 0", xOctetStringBitStr, "1x1", "A0", true,
       "An Octet_String should consist of 0 and 1.", "BitStr in sort Octet_String"},
      {"octet hexstr ABC", xOctetStringHexStr, "ABC", "AB C0", true, nullptr, nullptr},
      {"octet hexstr even", xOctetStringHexStr, "0aff", "0A FF", true, nullptr, nullptr},
      {"octet hexstr wrong half", xOctetStringHexStr, "a?", "A0", true, hexReason, "HexStr in sort Octet_String"},
  };
  // Runs each case with both kinds of text: one marked 'T' is left to the conversion to release,
  // one marked 'V' stays with the test.
  for (char marker : {'T', 'V'}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + marker);
      char *s = text(c.value, marker);
      SDL_Bit_String r = c.fn(s);
      expectResult(r, c.expected, c.asHex);
      expectReport(c.reason, c.op);
      if (marker == 'V') xValueFree(&s, &xTypeCharstring);
    }
  }
  // A null Charstring converts like an empty one.
  SDL_Bit_String r = xBitStringBitStr(nullptr);
  expectResult(r, "");
}

TEST_F(BitStringTest, ConversionsBetweenBitAndOctetStrings) {
  // The highest bit of each octet comes first: A5 gives 10100101 and 01 gives 00000001.
  SDL_Bit_String r = xOctetStringToBitString(octets({0xA5, 0x01}));
  expectResult(r, "1010010100000001");
  r = xOctetStringToBitString(octets({}));
  expectResult(r, "");
  // Ten bits need two octets: 10100101 is A5, and the remaining 11 is filled up to 11000000, which
  // is C0.
  SDL_Octet_String o = xBitStringToOctetString(bits("1010010111"));
  expectResult(o, "A5 C0", true);
  o = xBitStringToOctetString(bits("00000001"));
  expectResult(o, "01", true);
  // Checks that converting a held operand leaves it unchanged and still owned by the test.
  SDL_Bit_String held = bits("1", true);
  o = xBitStringToOctetString(held);
  expectResult(o, "80", true);
  EXPECT_EQ(show(held), "1");
  drop(held);
  // Octet_string concatenation and substring work on octets.
  o = xBitStringConcat(octets({0x01}), octets({0xFE, 0x7F}));
  expectResult(o, "01 FE 7F", true);
  o = xBitStringSubString(octets({0x01, 0xFE, 0x7F}), 1, 2);
  expectResult(o, "FE 7F", true);
  expectNoReport();
}

}  // namespace
