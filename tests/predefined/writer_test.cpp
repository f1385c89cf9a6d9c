/*
 * Exercises the value writer and the growable text buffer it writes into, by comparing complete
 * output texts in SDL, ASN.1 and test-tool notation. Most tests build a small type descriptor by
 * hand, pair it with a C value of the same layout, and pass both to a helper. One helper calls the
 * recursive writer with an explicit mode, the other calls the top-level entry, which derives the
 * mode from the global settings. Those settings, the list of references already written and the
 * hooks are shared state, so the fixture resets them around its tests. Later groups cover nested
 * and user-written output, printing to the monitor, and run-time reports.
 */
#include "predefined/writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "predefined/predefined.h"
#include "capture.h"
#include "kernel/report.h"
#include "predefined/value_reports.h"

namespace {

// No mode bit is set, so SDL is what the writer produces when neither of the other notations is
// asked for.
constexpr std::int32_t SDL = 0;
constexpr std::int32_t ASN = xwmASN1;
constexpr std::int32_t TT = xwmTestTool;
constexpr std::int32_t kModes[3] = {SDL, ASN, TT};

// The result also initialises the base part of the larger descriptors below, such as those for
// structs and lists. The size must match the C variable that the test passes as the value. The ops
// table stays null unless a test supplies its own write function.
xTypeDescriptor base(std::int32_t sortClass, std::int32_t size, const char *name,
                     const xTypeOps *ops = nullptr) {
  return xTypeDescriptor{sortClass, 0, size, ops, name, nullptr, nullptr};
}

// Text of a value written by the recursive writer in the given mode.
std::string written(const void *value, const xTypeDescriptor *type, std::int32_t mode) {
  // Starting at 8 makes many of the expected texts outgrow the first block, so growth is exercised
  // along with the notation.
  xTextBuffer *b = xtbNew(8);
  xWriteValueMode(b, value, type, mode);
  // The string is built from the recorded length, so the comparison needs no terminator and would
  // also show an embedded NUL.
  std::string s(xtbText(b), static_cast<std::size_t>(xtbLength(b)));
  xtbFree(&b);
  // The recursive writer is called here without the top-level entry that normally ends the
  // reference list. Without this release, a later write could find its reference already listed
  // and give "old 1" instead of the value.
  xReleaseWriteRefs();
  return s;
}

// Text of a value written by the top-level entry in the current settings.
std::string top(const void *value, const xTypeDescriptor *type) {
  xTextBuffer *b = xtbNew(8);
  xWriteValue(b, value, type);
  // This reads up to the terminator, which the top-level entry adds itself. The reference list is
  // deliberately left alone, because the save test watches it across several calls.
  std::string s(xtbText(b));
  xtbFree(&b);
  return s;
}

// Expected texts in SDL, ASN.1 and test-tool notation.
struct Texts {
  const char *sdl;
  const char *asn1;
  const char *testTool;
};

// The mode selects only the notation. Settings such as the array index, the hidden defaults or the
// message log still come from xWriter, so a test can change one of them and call this again with
// the same value.
void expectTexts(const void *value, const xTypeDescriptor *type, const Texts &t, const std::string &what) {
  EXPECT_EQ(written(value, type, SDL), t.sdl) << what << " (SDL)";
  EXPECT_EQ(written(value, type, ASN), t.asn1) << what << " (ASN.1)";
  EXPECT_EQ(written(value, type, TT), t.testTool) << what << " (test tool)";
}

// The settings and the reference list are global, so they are reset both before and after a test.
// TearDown also runs when a test body stops at a fatal assertion, so a changed setting or hook
// does not reach the next test.
class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    testcapture::install();
    xWriter = xWriterSettings{};
    xReleaseWriteRefs();
  }
  void TearDown() override {
    xWriter = xWriterSettings{};
    xReleaseWriteRefs();
    xResetHooks();
  }
};

// ===========================================================================
// Text buffer
// ===========================================================================

TEST(TextBuffer, GrowthNeverLosesText) {
  xTextBuffer *b = xtbNew(4);
  // Growth may move the block of text but must not replace the buffer object, since callers keep
  // this handle. The copy is compared with b after all the appends.
  xTextBuffer *const handle = b;
  std::string expected;
  std::int32_t lastCapacity = xtbCapacity(b);
  for (int i = 0; i < 3000; ++i) {
    // The pieces vary in length, from "0;" with 2 characters to "23749081," with 9, so block
    // boundaries fall at different places within them.
    const std::string piece = std::to_string(i * 7919) + (i % 3 ? "," : ";");
    if (i % 2) {
      // A length of 0 asks for the whole C string. Odd rounds use this bulk append and even rounds
      // go character by character, so both paths have to cope with a full block.
      xtbPut(b, piece.c_str(), 0);
    } else {
      for (char c : piece) xtbPutChar(b, c);
    }
    expected += piece;
    ASSERT_GE(xtbCapacity(b), lastCapacity) << "the block never shrinks";
    ASSERT_GE(xtbCapacity(b), xtbLength(b));
    lastCapacity = xtbCapacity(b);
  }
  // Appending and terminating are separate steps, so the text is terminated before it is read as a
  // C string.
  xtbTerminate(b);
  EXPECT_EQ(b, handle);
  EXPECT_EQ(std::string(xtbText(b)), expected);
  EXPECT_EQ(xtbLength(b), static_cast<std::int32_t>(expected.size()));
  xtbFree(&b);
  EXPECT_EQ(b, nullptr);
}

TEST(TextBuffer, ReserveGrowsToAtLeastTheSizeAndKeepsText) {
  // An initial size of zero is allowed, and the buffer must still accept text.
  xTextBuffer *b = xtbNew(0);
  xtbPut(b, "abc", 0);
  for (std::int32_t size : {5, 17, 100, 1000, 4097}) {
    EXPECT_EQ(xtbReserve(b, size), 0);
    EXPECT_GE(xtbCapacity(b), size);
    xtbTerminate(b);
    EXPECT_STREQ(xtbText(b), "abc");
  }
  // The capacity is at least 4097 by now, so asking for 10 succeeds without shrinking or otherwise
  // changing the block.
  const std::int32_t capacity = xtbCapacity(b);
  EXPECT_EQ(xtbReserve(b, 10), 0);
  EXPECT_EQ(xtbCapacity(b), capacity);
  xtbFree(&b);
}

TEST(TextBuffer, AppendForms) {
  xTextBuffer *b = xtbNew(2);
  xtbPut(b, "hello world", 5);  // a prefix
  xtbPut(b, ", all", 0);        // the whole text
  xtbPut(b, "", 0);
  // A null text adds nothing.
  xtbPut(b, nullptr, 0);
  xTextBuffer *other = xtbNew(1);
  xtbPut(other, "!?", 0);
  xtbPutBuffer(b, other);
  xtbTerminate(b);
  EXPECT_STREQ(xtbText(b), "hello, all!?");
  // Source and destination are the same block, and going from 12 to 24 characters can move it. A
  // source pointer taken before the growth would then be stale, and a length read after the append
  // began would copy too much.
  xtbPutBuffer(b, b);  // its own text, across a growth
  xtbTerminate(b);
  EXPECT_STREQ(xtbText(b), "hello, all!?hello, all!?");
  // After clearing, the text can be read as an empty string at once, with no separate termination.
  xtbClear(b);
  EXPECT_EQ(xtbLength(b), 0);
  EXPECT_STREQ(xtbText(b), "");
  xtbFree(&other);
  xtbFree(&b);
  xtbFree(&b);  // a second release of the same handle is harmless
}

TEST(TextBuffer, FormattedItemOverItsLimitIsDropped) {
  xTextBuffer *b = xtbNew(4);
  xtbPut(b, "x=", 0);
  // The limit counts the characters of the formatted item. "12345" has 5, so a limit of 4 returns
  // 1 and drops the whole item rather than leaving "1234" behind.
  EXPECT_EQ(xtbPutFormat(b, 4, "%d", 12345), 1);
  xtbTerminate(b);
  EXPECT_STREQ(xtbText(b), "x=");
  // A limit of exactly 5 is enough, which shows that the terminator is not counted.
  EXPECT_EQ(xtbPutFormat(b, 5, "%d", 12345), 0);
  xtbTerminate(b);
  EXPECT_STREQ(xtbText(b), "x=12345");
  // A limit the buffer can never hold fails without touching the text.
  EXPECT_EQ(xtbPutFormat(b, INT32_MAX, "%d", 1), 1);
  xtbTerminate(b);
  EXPECT_STREQ(xtbText(b), "x=12345");
  xtbFree(&b);
}

// xtbPrintf gives what printf gives, whether or not the text fits the
// estimate it reserves first, and consumes "*" widths and precisions.
TEST(TextBuffer, PrintfMatchesPrintf) {
  std::vector<std::string> expected, got;
  // Each argument list goes first to snprintf and then to xtbPrintf, so the C library supplies the
  // expected text. The longest reference has 305 characters, so 512 bytes hold each one uncut.
  auto check = [&](auto... args) {
    char reference[512];
    std::snprintf(reference, sizeof reference, args...);
    xTextBuffer *b = xtbNew(1);
    // Text already in the buffer shows that xtbPrintf appends and does not start over.
    xtbPut(b, "<", 0);
    xtbPrintf(b, args...);
    expected.push_back(std::string("<") + reference);
    got.push_back(xtbText(b));  // xtbPrintf terminates
    xtbFree(&b);
  };
  const std::string longText(300, 'q');
  check("plain text only");
  // The lowest int is spelled as a difference because 2147483648 does not fit an int, so the plain
  // negative literal would have a wider type than %d expects.
  check("%d|%i|%u|%x|%X|%o", -2147483647 - 1, 42, 4000000000u, 255u, 255u, 8u);
  check("%lld and %ld", -9223372036854775807LL, 123456789012L);
  check("%s/%s", longText.c_str(), "tail");
  // Each "*" takes an int of its own from the arguments: 3 cuts "abcdef" to "abc", 6 pads 42 on
  // the left and 4 pads 7 on the right. If one were not consumed, every later conversion would
  // read the wrong argument.
  check("%.*s|%s|%*d|%-*d|", 3, "abcdef", "xyz", 6, 42, 4, 7);
  // %f writes 31 digits before the decimal point here, so the length cannot be foreseen from the
  // conversion alone.
  check("%f", 1e30);
  check("%e %g %E %G", 1.5, 2.25, -3.0, 1e-5);
  check("%c%c%%%5c", 'a', 'b', 'z');
  check("%200d|", 5);
  // What a null prints is up to the C library. Taking the expected text from snprintf avoids
  // fixing one library's spelling.
  check("%s", static_cast<const char *>(nullptr));
  check("%p", static_cast<void *>(nullptr));
  EXPECT_EQ(got, expected);
}

// ===========================================================================
// Scalar classes
// ===========================================================================

TEST_F(Writer, NumbersBooleansNull) {
  const SDL_Integer i255 = 255, iNeg = -7;
  const SDL_Natural n3 = 3;
  const SDL_Real r0 = 0.0, r1 = 1234.5, r2 = -0.5, r3 = 100.0, rHuge = 1e300, rSmall = 0.00025;
  // A Boolean of 5 is expected as true, so a stored value counts as false only when it is zero.
  const SDL_Boolean bTrue = 5, bFalse = 0;
  const SDL_Null null0 = 0, null5 = 5;
  // SDL and test-tool notation write a real with four decimals. ASN.1 reduces it to the shortest
  // decimal mantissa: 1234.5 becomes 12345 with exponent -1, and 100.0 loses its zeros to become 1
  // with exponent 2. Zero is written as a plain 0 in ASN.1.
  const struct {
    const void *value;
    const xTypeDescriptor *type;
    Texts texts;
  } cases[] = {
      {&i255, &xTypeInteger, {"255", "255", "255"}},
      {&iNeg, &xTypeInteger, {"-7", "-7", "-7"}},
      {&n3, &xTypeNatural, {"3", "3", "3"}},
      {&r0, &xTypeReal, {"0.0000", "0", "0.0000"}},
      {&r1, &xTypeReal, {"1234.5000", "{mantissa 12345, base 10, exponent -1}", "1234.5000"}},
      {&r2, &xTypeReal, {"-0.5000", "{mantissa -5, base 10, exponent -1}", "-0.5000"}},
      {&r3, &xTypeReal, {"100.0000", "{mantissa 1, base 10, exponent 2}", "100.0000"}},
      {&rSmall, &xTypeReal, {"0.0003", "{mantissa 25, base 10, exponent -5}", "0.0003"}},
      // 1e300 needs more than 124 characters in "%.4f": the item is dropped.
      {&rHuge, &xTypeReal, {"", "{mantissa 1, base 10, exponent 300}", ""}},
      {&bTrue, &xTypeBoolean, {"true", "TRUE", "true"}},
      {&bFalse, &xTypeBoolean, {"false", "FALSE", "false"}},
      {&null0, &xTypeNull, {"Null", "NULL", "Null"}},
      {&null5, &xTypeNull, {"Illegal Null value", "Illegal NULL value", "Illegal Null value"}},
  };
  for (const auto &c : cases) expectTexts(c.value, c.type, c.texts, c.type->name);
}

TEST_F(Writer, RealWithoutMantissaInAsn1) {
  // These values cannot be split into decimal digits and an exponent, so ASN.1 notation has to
  // recognise them first and write a keyword.
  const SDL_Real values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(written(&values[0], &xTypeReal, ASN), "PLUS-INFINITY");
  EXPECT_EQ(written(&values[1], &xTypeReal, ASN), "MINUS-INFINITY");
  EXPECT_EQ(written(&values[2], &xTypeReal, ASN), "NOT-A-NUMBER");
}

TEST_F(Writer, IntegerOutputModes) {
  // The "#" flag adds 0x or a leading 0 to nonzero numbers only, so zero stays "0" in both modes.
  // Hexadecimal treats the value as unsigned 32-bit, which turns -1 into 0xffffffff.
  const struct {
    SDL_Integer value;
    xIntegerOutputMode mode;
    const char *text;
  } cases[] = {
      {255, xIntegerOutputMode::Dec, "255"},  {255, xIntegerOutputMode::Hex, "0xff"},
      {255, xIntegerOutputMode::Oct, "0377"}, {0, xIntegerOutputMode::Hex, "0"},
      {0, xIntegerOutputMode::Oct, "0"},      {-1, xIntegerOutputMode::Hex, "0xffffffff"},
      {-5, xIntegerOutputMode::Dec, "-5"},
  };
  for (const auto &c : cases) {
    xWriter.integerMode = c.mode;
    EXPECT_EQ(top(&c.value, &xTypeInteger), c.text) << xIntegerOutputFormat(c.mode);
    // The same variable is written as a Natural, including -1 and -5. The writer shows what is
    // stored and does not check the range of the sort.
    EXPECT_EQ(top(&c.value, &xTypeNatural), c.text) << "Natural";
  }
  EXPECT_STREQ(xIntegerOutputFormat(xIntegerOutputMode::Dec), "%d");
  EXPECT_STREQ(xIntegerOutputFormat(xIntegerOutputMode::Hex), "%#x");
  EXPECT_STREQ(xIntegerOutputFormat(xIntegerOutputMode::Oct), "%#o");
}

TEST_F(Writer, Characters) {
  // A quote is doubled only if it is the delimiter of the notation: the apostrophe in SDL, the
  // double quote in ASN.1. Codes 0 to 31 and 127 are written by name, and 128 to 159 repeat the
  // first 32 names with E_ in front, so 159 = 128 + 31 gives E_IS1. From 160 on the byte is
  // copied.
  const struct {
    unsigned char c;
    Texts texts;
  } cases[] = {
      {'a', {"'a'", "\"a\"", "'a'"}},
      {'\'', {"''''", "\"'\"", "''''"}},
      {'"', {"'\"'", "\"\"\"\"", "'\"'"}},
      {0, {"NUL", "NUL", "NUL"}},
      {10, {"LF", "LF", "LF"}},
      {31, {"IS1", "IS1", "IS1"}},
      {127, {"DEL", "DEL", "DEL"}},
      {128, {"E_NUL", "E_NUL", "E_NUL"}},
      {159, {"E_IS1", "E_IS1", "E_IS1"}},
      {160, {"'\xa0'", "\"\xa0\"", "'\xa0'"}},
      {' ', {"' '", "\" \"", "' '"}},
  };
  // The label shows the code as a number, since a control character would be unreadable in a
  // failure message.
  for (const auto &c : cases) expectTexts(&c.c, &xTypeCharacter, c.texts, "character " + std::to_string(c.c));
}

TEST_F(Writer, TimeAndDurationRoundToFourDecimals) {
  // Rounding is half away from zero and carries into the seconds: 999950000 ns gives 1.0000, while
  // one nanosecond less gives 0.9999. Negative times have both fields negative. At the ends of the
  // range the carry gives 2147483648, which no longer fits 32 bits, so the sum needs a wider type.
  const struct {
    xTime t;
    const char *text;
  } cases[] = {
      {{12, 345678901}, "12.3457"}, {{0, 999960000}, "1.0000"}, {{0, 999950000}, "1.0000"},
      {{0, 999949999}, "0.9999"},   {{5, 123456}, "5.0001"},    {{-1, -500000000}, "-1.5000"},
      {{0, 0}, "0.0000"},           {{2147483647, 999999999}, "2147483648.0000"},
      {{-2147483647 - 1, -999999999}, "-2147483649.0000"},
  };
  for (const auto &c : cases) {
    const std::string what = std::to_string(c.t.s) + " s " + std::to_string(c.t.ns) + " ns";
    expectTexts(&c.t, &xTypeTime, {c.text, c.text, c.text}, what);
    // Duration shares the layout and the text of Time, so the same value is passed with the other
    // descriptor.
    EXPECT_EQ(written(&c.t, &xTypeDuration, SDL), c.text) << what;
  }
}

TEST_F(Writer, CharstringsWithControlCharactersAndQuotes) {
  // The first character of a charstring is a marker that is never written, whichever letter it is.
  // The value of the sort is the pointer, so the writer gets the address of a char pointer.
  char ab[] = "Ta\nb", apostrophe[] = "V'", quote[] = "Va\"b", onlyMarker[] = "T", leading[] = "L\x01x",
       high[] = "Vz\x7f\x80\x9f\xa0";
  // A control character closes the quoted part, writes its name and opens a new part. Empty parts
  // are kept, so a leading SOH gives ''SOH'x' and two names in a row have '' between them. A null
  // pointer and a lone marker both give an empty string.
  const struct {
    char *text;
    Texts texts;
  } cases[] = {
      {ab, {"'a'LF'b'", "\"a\"LF\"b\"", "'a'LF'b'"}},
      {apostrophe, {"''''", "\"'\"", "''''"}},
      {quote, {"'a\"b'", "\"a\"\"b\"", "'a\"b'"}},
      {nullptr, {"''", "\"\"", "''"}},
      {onlyMarker, {"''", "\"\"", "''"}},
      {leading, {"''SOH'x'", "\"\"SOH\"x\"", "''SOH'x'"}},
      {high, {"'z'DEL''E_NUL''E_IS1'\xa0'", "\"z\"DEL\"\"E_NUL\"\"E_IS1\"\xa0\"", "'z'DEL''E_NUL''E_IS1'\xa0'"}},
  };
  // The label skips the marker, and it needs a substitute for null because a std::string cannot be
  // made from a null pointer.
  for (const auto &c : cases) expectTexts(&c.text, &xTypeCharstring, c.texts, c.text ? c.text + 1 : "null");
}

// One value is written through four descriptors, so the letter must come from the sort and not
// from the text. IA5String gets no letter in any notation.
TEST_F(Writer, CharstringSyntypesCarryTheirLetterInTestToolNotation) {
  char digits[] = "V123";
  char *value = digits;
  expectTexts(&value, &xTypeIA5String, {"'123'", "\"123\"", "'123'"}, "IA5String");
  expectTexts(&value, &xTypeNumericString, {"'123'", "\"123\"", "'123'N"}, "NumericString");
  expectTexts(&value, &xTypePrintableString, {"'123'", "\"123\"", "'123'P"}, "PrintableString");
  expectTexts(&value, &xTypeVisibleString, {"'123'", "\"123\"", "'123'V"}, "VisibleString");
}

// Characters of two or more bytes in the user's locale are copied as they
// are; in a single-byte locale their bytes 128..159 get their names.
TEST_F(Writer, MultibyteCharactersFollowTheLocale) {
  // The result is copied into a string because later setlocale calls may overwrite the one it
  // returns.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  char euro[] = "V\xe2\x82\xac!";
  char *value = euro;
  std::setlocale(LC_CTYPE, "C");
  // Byte by byte, 0xe2 and 0xac are 160 or more and are copied, while 0x82 is 130 = 128 + 2 and
  // becomes E_STX.
  EXPECT_EQ(written(&value, &xTypeCharstring, SDL), "'\xe2'E_STX'\xac!'");
  // The name of the UTF-8 locale differs between systems. Where neither is installed, the
  // multibyte checks are skipped and the test still passes.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") || std::setlocale(LC_CTYPE, "C.utf8")) {
    EXPECT_EQ(written(&value, &xTypeCharstring, SDL), "'\xe2\x82\xac!'");
    char broken[] = "V\xe2\x82";  // an incomplete sequence: single bytes
    char *b = broken;
    EXPECT_EQ(written(&b, &xTypeCharstring, SDL), "'\xe2'E_STX''");
  }
  // The locale belongs to the whole process, so it has to be put back for the tests that follow.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(Writer, BitsAndOctets) {
  const SDL_Bit one = 1, zero = 0;
  // The value is below 0x10 so that the leading zero shows: an octet always takes two upper-case
  // hexadecimal digits.
  const SDL_Octet octet = 0x0A;
  unsigned char bits[] = {1, 0, 1, 1};
  unsigned char octets[] = {0xA1, 0xFF};
  // A bit string stores one bit per byte, with the number of bits in the first field. The four
  // bytes 1, 0, 1, 1 therefore give '1011'.
  const SDL_Bit_String bitString{4, 1, bits}, emptyBits{0, 1, nullptr};
  const SDL_Octet_String octetString{2, 1, octets}, emptyOctets{0, 0, nullptr};
  // A single bit or octet is bare in SDL but quoted with a suffix in the other notations, while
  // strings of them are quoted in all three. Test-tool notation marks octets with O where the
  // others use H.
  expectTexts(&one, &xTypeBit, {"1", "'1'B", "'1'B"}, "bit 1");
  expectTexts(&zero, &xTypeBit, {"0", "'0'B", "'0'B"}, "bit 0");
  expectTexts(&bitString, &xTypeBitString, {"'1011'B", "'1011'B", "'1011'B"}, "bit string");
  expectTexts(&emptyBits, &xTypeBitString, {"''B", "''B", "''B"}, "empty bit string");
  expectTexts(&octet, &xTypeOctet, {"0A", "'0A'H", "'0A'O"}, "octet");
  expectTexts(&octetString, &xTypeOctetString, {"'A1FF'H", "'A1FF'H", "'A1FF'O"}, "octet string");
  expectTexts(&emptyOctets, &xTypeOctetString, {"''H", "''H", "''O"}, "empty octet string");
}

TEST_F(Writer, ObjectIdentifiers) {
  // The nodes are declared from tail to head so that each one can take the address of its
  // successor. The casts to xListNode rely on the link being the first field.
  xObjectIdentifierNode n3{nullptr, 3}, n2{reinterpret_cast<xListNode *>(&n3), 2},
      n1{reinterpret_cast<xListNode *>(&n2), 1};
  const SDL_Object_Identifier oid{reinterpret_cast<xListNode *>(&n1), reinterpret_cast<xListNode *>(&n3), 3, 1};
  const SDL_Object_Identifier empty{nullptr, nullptr, 0, 1};
  xWriter.integerMode = xIntegerOutputMode::Hex;  // elements are always decimal
  expectTexts(&oid, &xTypeObjectIdentifier, {"(. 1, 2, 3 .)", "{ 1 2 3 }", "(. 1, 2, 3 .)"}, "oid");
  // The space inside each delimiter is written even without elements, which leaves two spaces in a
  // row.
  expectTexts(&empty, &xTypeObjectIdentifier, {"(.  .)", "{  }", "(.  .)"}, "empty oid");
}

TEST_F(Writer, CtypesSorts) {
  // The sizes describe the variables read below. LongInt and UnsignedLongInt are 4 bytes here,
  // whatever the width of long in the host compiler.
  const xTypeDescriptor shortInt = base(scShortInt, 2, "ShortInt"), longInt = base(scLongInt, 4, "LongInt"),
                        ushort = base(scUnsignedShortInt, 2, "UnsignedShortInt"),
                        uint = base(scUnsignedInt, 4, "UnsignedInt"),
                        ulong = base(scUnsignedLongInt, 4, "UnsignedLongInt"), flt = base(scFloat, 4, "Float"),
                        voidstar = base(scVoidstar, 8, "Voidstar");
  const xRefDescriptor charstar{base(scCharstar, 8, "Charstar"), &xTypeCharacter};
  const xRefDescriptor voidstarstar{base(scVoidstarstar, 8, "Voidstarstar"), &voidstar};
  const std::int16_t s = -32768;
  const std::int32_t l = -2147483647 - 1;
  const std::uint16_t us = 65535;
  const std::uint32_t u = 4294967295u;
  const float f = 1.5f;
  // Unlike a charstring, a Charstar is a plain C string without a marker, so its first character
  // is written too. The final apostrophe is doubled and then followed by the closing quote.
  const char *cs = "a\nb'";
  const char *noText = nullptr;
  // The address does not belong to an object. It can be used because a Voidstar is written as a
  // number and is not followed.
  const void *address = reinterpret_cast<void *>(0x1234);
  const void *nowhere = nullptr;
  expectTexts(&s, &shortInt, {"-32768", "-32768", "-32768"}, "ShortInt");
  expectTexts(&l, &longInt, {"-2147483648", "-2147483648", "-2147483648"}, "LongInt");
  expectTexts(&us, &ushort, {"65535", "65535", "65535"}, "UnsignedShortInt");
  expectTexts(&u, &uint, {"4294967295", "4294967295", "4294967295"}, "UnsignedInt");
  expectTexts(&u, &ulong, {"4294967295", "4294967295", "4294967295"}, "UnsignedLongInt");
  expectTexts(&f, &flt, {"1.5000", "{mantissa 15, base 10, exponent -1}", "1.5000"}, "Float");
  expectTexts(&cs, &charstar, {"'a'LF'b'''", "\"a\"LF\"b'\"", "'a'LF'b'''"}, "Charstar");
  expectTexts(&noText, &charstar, {"''", "\"\"", "''"}, "null Charstar");
  expectTexts(&address, &voidstar, {"0x1234", "0x1234", "0x1234"}, "Voidstar");
  expectTexts(&address, &voidstarstar, {"0x1234", "0x1234", "0x1234"}, "Voidstarstar");
  // The text is 0x0 on every platform, whereas the %p conversion of printf leaves the form of a
  // null pointer to the C library.
  expectTexts(&nowhere, &voidstar, {"0x0", "0x0", "0x0"}, "null Voidstar");
}

TEST_F(Writer, RawBytesForClassesWithoutNotation) {
  const unsigned char bytes[3] = {0x0a, 0x0b, 0xff};
  // These classes have no notation of their own, so the writer dumps as many bytes as the
  // descriptor's size says, in lower-case hexadecimal and in the same form for all three modes.
  for (std::int32_t sortClass : {148, 160, static_cast<std::int32_t>(scUnionC), static_cast<std::int32_t>(scUserdef)}) {
    const xTypeDescriptor raw = base(sortClass, 3, "Raw");
    expectTexts(bytes, &raw, {"HEX(0a0bff)", "HEX(0a0bff)", "HEX(0a0bff)"}, std::to_string(sortClass));
  }
  // The size is zero and the text is fixed, so nothing is taken from the value.
  const xTypeDescriptor empty = base(scEmptyType, 0, "Empty");
  expectTexts(bytes, &empty, {"(. .)", "{ }", "(. .)"}, "EmptyType");
}

// ===========================================================================
// Enumerations, structs, unions
// ===========================================================================

const xLiteralInfo kColours[] = {{0, "red"}, {1, "green"}, {5, "blue"}};
// The literal values 0, 1 and 5 have a gap, so a literal has to be found by its value. Used as an
// index, 5 would run past the three entries.
const xEnumDescriptor kColour{base(scEnum, 1, "Colour"), nullptr, 3, kColours};
const xLiteralInfo kSigns[] = {{-1, "minus"}, {1, "plus"}};
// The value takes two bytes and has a negative literal, so it has to be read with its sign: -1
// must not turn into 65535.
const xEnumDescriptor kSign{base(scEnum, 2, "Sign"), nullptr, 2, kSigns};

TEST_F(Writer, EnumerationsByLiteralName) {
  // The value 2 lies between the lowest and highest literal but matches none. It must give the
  // out-of-range text and not a neighbouring name.
  const unsigned char blue = 5, two = 2;
  const std::int16_t minus = -1;
  expectTexts(&blue, &kColour, {"blue", "blue", "blue"}, "blue");
  expectTexts(&two, &kColour, {"Enumeration type out of range", "Enumeration type out of range",
                               "Enumeration type out of range"},
              "2");
  expectTexts(&minus, &kSign, {"minus", "minus", "minus"}, "minus");
}

// The example struct: a, an optional b and d.
struct Example {
  SDL_Integer a;
  SDL_Integer b;
  // Nonzero means that b is present. The writer finds this field through the offset in b's
  // component extra, not through the component list.
  SDL_Integer bPresent;
  SDL_Integer d;
};
// An offset of zero means that there is no presence field, so such a field cannot be the first
// member of a struct. The remaining fields are zeroed, which also means no default and no get
// function.
xComponentExtra optionalAt(std::int32_t presentOffset) {
  xComponentExtra e{};
  e.presentOffset = presentOffset;
  return e;
}
// Only the address is stored, so the default must live at least as long as the descriptor.
xComponentExtra defaulted(const void *value) {
  xComponentExtra e{};
  e.defaultValue = value;
  return e;
}
// A bit field has no address of its own, so the get function receives the address of the whole
// struct. Its component carries the offset -1.
xComponentExtra bitField(std::int32_t (*get)(const void *)) {
  xComponentExtra e{};
  e.getFn = get;
  return e;
}
const xComponentExtra kOptionalB = optionalAt(offsetof(Example, bPresent));
const xComponentInfo kExampleComponents[] = {
    {&xTypeInteger, "a", offsetof(Example, a), nullptr},
    {&xTypeInteger, "b", offsetof(Example, b), &kOptionalB},
    {&xTypeInteger, "d", offsetof(Example, d), nullptr},
};
// The component count is given by hand and must match the length of the array.
const xStructDescriptor kExample{base(scStruct, sizeof(Example), "Example"), kExampleComponents, 3};

TEST_F(Writer, StructWithAbsentOptionalComponent) {
  // Both values store 2 in b, so only the presence field decides whether it is written. SDL keeps
  // the empty position because its components are told apart by order; ASN.1 names them and leaves
  // b out.
  Example absent{1, 2, 0, 3}, present{1, 2, 1, 3};
  expectTexts(&absent, &kExample, {"(. 1, , 3 .)", "{ a 1, d 3 }", "(. 1, , 3 .)"}, "b absent");
  expectTexts(&present, &kExample, {"(. 1, 2, 3 .)", "{ a 1, b 2, d 3 }", "(. 1, 2, 3 .)"}, "b present");
}

// A defaulted component, two bit fields (one without a get function), an
// optional present component and a component with an extra that is neither
// optional nor defaulted.
struct Mixed {
  SDL_Integer a;
  SDL_Integer c;  // default 4
  unsigned char bits;
  char *e;  // optional
  SDL_Integer ePresent;
  SDL_Boolean g;
};
const SDL_Integer kFour = 4;
// For the value 0x35 in the test below, the low four bits give 5.
std::int32_t getLow(const void *v) { return static_cast<const Mixed *>(v)->bits & 0x0F; }
const xComponentExtra kDefaultC = defaulted(&kFour);
const xComponentExtra kLow = bitField(getLow);
const xComponentExtra kNoGet = bitField(nullptr);
const xComponentExtra kOptionalE = optionalAt(offsetof(Mixed, ePresent));
const xComponentExtra kPlain = optionalAt(0);
// f and h have the offset -1 because they are read through their get functions and not from a
// place in the struct. Without a function, h is written as 0.
const xComponentInfo kMixedComponents[] = {
    {&xTypeInteger, "a", offsetof(Mixed, a), nullptr},  {&xTypeInteger, "c", offsetof(Mixed, c), &kDefaultC},
    {&xTypeInteger, "f", -1, &kLow},                    {&xTypeInteger, "h", -1, &kNoGet},
    {&xTypeCharstring, "e", offsetof(Mixed, e), &kOptionalE}, {&xTypeBoolean, "g", offsetof(Mixed, g), &kPlain},
};
const xStructDescriptor kMixed{base(scStruct, sizeof(Mixed), "Mixed"), kMixedComponents, 6};

TEST_F(Writer, StructDefaultedComponentsFollowTheSetting) {
  char text[] = "Vx";
  Mixed m{1, 4, 0x35, text, 1, 1};
  // c equals its default of 4, so SDL leaves its position empty and ASN.1 omits it. g holds 1 but
  // is not written either, because its extra gives neither a presence field nor a default.
  expectTexts(&m, &kMixed, {"(. 1, , 5, 0, 'x',  .)", "{ a 1, f 5, h 0, e \"x\" }", "(. 1, , 5, 0, 'x',  .)"},
              "defaults hidden");
  // The setting brings back c but not g, so a hidden default and a component that is not written
  // remain separate cases.
  xWriter.printDefaultComponents = true;
  expectTexts(&m, &kMixed,
              {"(. 1, 4, 5, 0, 'x',  .)", "{ a 1, c 4, f 5, h 0, e \"x\" }", "(. 1, 4, 5, 0, 'x',  .)"},
              "defaults shown");
  m.ePresent = 0;
  EXPECT_EQ(written(&m, &kMixed, ASN), "{ a 1, c 4, f 5, h 0 }");
}

TEST_F(Writer, StructWhoseFirstComponentIsAbsent) {
  const xComponentInfo components[] = {
      {&xTypeInteger, "b", offsetof(Example, b), &kOptionalB},
      {&xTypeInteger, "d", offsetof(Example, d), nullptr},
  };
  // The descriptor reuses Example's layout but starts at b. In ASN.1 the comma must depend on
  // whether something has been written already; if it depended on the position, the text would
  // begin with a comma before d.
  const xStructDescriptor type{base(scStruct, sizeof(Example), "Tail"), components, 2};
  const Example e{0, 9, 0, 3};
  expectTexts(&e, &type, {"(. , 3 .)", "{ d 3 }", "(. , 3 .)"}, "first absent");
}

struct Variant {
  std::int32_t tag;
  // The padding puts the union at offset 8, where its pointer member is aligned.
  std::int32_t pad;
  union {
    SDL_Integer i;
    SDL_Boolean b;
    char *s;
  };
};
const xAlternativeInfo kVariantAlternatives[] = {
    {&xTypeInteger, "i"}, {&xTypeBoolean, "b"}, {&xTypeCharstring, "s"}};
// After the number of alternatives come the offset of the shared storage, the size of the tag in
// bytes and the sort used to write the tag.
const xUnionDescriptor kVariant{base(scUnion, sizeof(Variant), "Variant"), kVariantAlternatives, 3,
                                offsetof(Variant, i), 4, &xTypeInteger};

TEST_F(Writer, UnionsAndBadTags) {
  Variant v{};
  v.tag = 1;
  v.b = 1;
  expectTexts(&v, &kVariant, {"(. 1, true .)", "1 : TRUE", "(. 1, true .)"}, "tag 1");
  char text[] = "Vhi";
  v.tag = 2;
  v.s = text;
  expectTexts(&v, &kVariant, {"(. 2, 'hi' .)", "2 : \"hi\"", "(. 2, 'hi' .)"}, "tag 2");
  // A tag outside the three alternatives is written with BADTAG after it, and the storage is not
  // read, since nothing tells which member it holds.
  v.tag = 5;
  expectTexts(&v, &kVariant, {"(. 5BADTAG .)", "5BADTAG", "(. 5BADTAG .)"}, "tag 5");
  // A four-byte tag is signed, so the check needs a lower bound as well as an upper one.
  v.tag = -1;
  expectTexts(&v, &kVariant, {"(. -1BADTAG .)", "-1BADTAG", "(. -1BADTAG .)"}, "tag -1");
}

TEST_F(Writer, UnionTagOfOneByteIsUnsigned) {
  // The memory layout is the same as for Variant, but only the first byte counts as the tag.
  const xUnionDescriptor small{base(scUnion, sizeof(Variant), "Small"), kVariantAlternatives, 3,
                               offsetof(Variant, i), 1, &xTypeInteger};
  Variant v{};
  // Read as a signed byte, 200 would come out as -56.
  v.tag = 200;
  EXPECT_EQ(written(&v, &small, SDL), "(. 200BADTAG .)");
  v.tag = 0x100;  // only the low byte is the tag
  v.i = 42;
  EXPECT_EQ(written(&v, &small, SDL), "(. 0, 42 .)");
}

const xLiteralInfo kPresentLiterals[] = {{0, "num"}, {1, "flag"}};
// The names in a choice's text come from this enumeration, written as the sort of the tag.
const xEnumDescriptor kPresent{base(scChoicePresent, 1, "Present"), nullptr, 2, kPresentLiterals};
struct Pick {
  unsigned char tag;
  SDL_Integer value;
};
const xAlternativeInfo kPickAlternatives[] = {{&xTypeInteger, "num"}, {&xTypeBoolean, "flag"}};
// The compiler puts padding after the one-byte tag, so the place of the value is taken with
// offsetof and not assumed to be 1.
const xUnionDescriptor kPick{base(scChoice, sizeof(Pick), "Pick"), kPickAlternatives, 2, offsetof(Pick, value), 1,
                             &kPresent};

TEST_F(Writer, ChoicesInEveryNotation) {
  Pick p{0, 42};
  expectTexts(&p, &kPick, {"num : 42", "num : 42", "num : 42"}, "num");
  p = Pick{1, 0};
  expectTexts(&p, &kPick, {"flag : false", "flag : FALSE", "flag : false"}, "flag");
  p = Pick{7, 0};
  // The text consists of two parts: the enumeration writer's message for the unknown tag value 7,
  // and the BADTAG that the choice adds after it.
  const char *bad = "Enumeration type out of rangeBADTAG";
  expectTexts(&p, &kPick, {bad, bad, bad}, "tag 7");
}

// ===========================================================================
// Generators
// ===========================================================================

struct IntNode {
  // The link must stay the first field, because lists are walked through xListNode pointers. The
  // value is found through the offset in the descriptor.
  xListNode *next;
  SDL_Integer value;
};
const xListDescriptor kIntString{base(scString, sizeof(xListValue), "IntString"), &xTypeInteger, sizeof(IntNode),
                                 offsetof(IntNode, value)};
// Nodes and layout are the same as for the string, so only the sort class can change the brackets.
const xListDescriptor kIntSet{base(scGPowerSet, sizeof(xListValue), "IntSet"), &xTypeInteger, sizeof(IntNode),
                              offsetof(IntNode, value)};

TEST_F(Writer, StringsAndGeneralPowersets) {
  IntNode n2{nullptr, 2}, n1{reinterpret_cast<xListNode *>(&n2), 1};
  const xListValue list{reinterpret_cast<xListNode *>(&n1), reinterpret_cast<xListNode *>(&n2), 2, 1};
  const xListValue empty{nullptr, nullptr, 0, 1};
  expectTexts(&list, &kIntString, {"(. 1, 2 .)", "{ 1, 2 }", "(: 1, 2 :)"}, "string");
  expectTexts(&empty, &kIntString, {"(.  .)", "{  }", "(:  :)"}, "empty string");
  expectTexts(&list, &kIntSet, {"[ 1, 2 ]", "[ 1, 2 ]", "[ 1, 2 ]"}, "gpowerset");
}

struct BagNode {
  xListNode *next;
  // The count stands between the link and the element, so the element's offset differs from that
  // in a plain list node.
  std::int32_t multiplicity;
  char *element;
};
const xListDescriptor kTextBag{base(scBag, sizeof(xListValue), "TextBag"), &xTypeCharstring, sizeof(BagNode),
                               offsetof(BagNode, element)};

TEST_F(Writer, BagMultiplicities) {
  char x[] = "Vx", y[] = "Vy";
  BagNode ny{nullptr, 3, y}, nx{reinterpret_cast<xListNode *>(&ny), 1, x};
  // The length of 4 counts repeated elements, 1 + 3, although there are only two nodes. SDL writes
  // the count after the element and leaves out a count of 1; the other notations repeat the
  // element instead.
  const xListValue bag{reinterpret_cast<xListNode *>(&nx), reinterpret_cast<xListNode *>(&ny), 4, 1};
  expectTexts(&bag, &kTextBag, {"{ 'x', 'y':3 }", "{ \"x\", \"y\", \"y\", \"y\" }", "[ 'x', 'y', 'y', 'y' ]"},
              "bag");
  const xListValue empty{nullptr, nullptr, 0, 1};
  expectTexts(&empty, &kTextBag, {"{  }", "{  }", "[  ]"}, "empty bag");
}

const xSyntypeDescriptor kSmallInt{base(scSyntype, 4, "SmallInt"), &xTypeInteger};
// Forty members need two 32-bit words, hence 8 bytes. The lowest member is 1, so bit n stands for
// member n + 1.
const xPowerSetDescriptor kIntPowerSet{base(scPowerSet, 8, "Ints"), &kSmallInt, 40, 1};
// Six bits cover the values 0 to 5, including 2 to 4, which have no literal.
const xPowerSetDescriptor kColourSet{base(scPowerSet, 4, "Colours"), &kColour, 6, 0};

TEST_F(Writer, PowersetsInIncreasingOrder) {
  // Members 1, 3, 33 and 40: bits 0, 2, 32 and 39.
  const std::uint32_t words[2] = {0x5, 0x81};
  // The second word continues the numbering: 0x81 has bits 0 and 7, which are bits 32 and 39 of
  // the set and so members 33 and 40.
  expectTexts(words, &kIntPowerSet, {"[ 1, 3, 33, 40 ]", "[ 1, 3, 33, 40 ]", "[ 1, 3, 33, 40 ]"}, "ints");
  const std::uint32_t none[2] = {0, 0};
  expectTexts(none, &kIntPowerSet, {"[  ]", "[  ]", "[  ]"}, "empty");
  // 0x21 sets bits 0 and 5. The lowest member is 0, so these are the literal values themselves,
  // and each is written by its name.
  const std::uint32_t colours = 0x21;  // red and blue
  expectTexts(&colours, &kColourSet, {"[ red, blue ]", "[ red, blue ]", "[ red, blue ]"}, "colours");
}

struct LInts {
  std::int32_t length;
  SDL_Integer slots[4];
};
// The 4 is the number of slots, which bounds what is read when the stored length is larger.
const xLStringDescriptor kLInts{base(scLString, sizeof(LInts), "LInts"), &xTypeInteger, 4, offsetof(LInts, slots)};

TEST_F(Writer, LStringsWriteTheirLength) {
  LInts l{2, {5, 6, 7, 8}};
  expectTexts(&l, &kLInts, {"(. 5, 6 .)", "{ 5, 6 }", "(: 5, 6 :)"}, "two");
  l.length = 0;
  expectTexts(&l, &kLInts, {"(.  .)", "{  }", "(:  :)"}, "none");
  l.length = 9;  // more than the slots: only the slots
  EXPECT_EQ(written(&l, &kLInts, SDL), "(. 5, 6, 7, 8 .)");
}

// The last field is the lowest index, so the first element is written with index 1 when indices
// are shown.
const xArrayDescriptor kInts3{base(scArray, 12, "Ints3"), &xTypeInteger, 3, &xTypeInteger, 1};
// The index sort is an enumeration, so an index is written by its literal name.
const xArrayDescriptor kByColour{base(scCarray, 8, "ByColour"), &xTypeInteger, 2, &kColour, 0};

TEST_F(Writer, ArraysWithAndWithoutIndex) {
  const SDL_Integer a[3] = {7, 8, 9};
  expectTexts(a, &kInts3, {"(: 7, 8, 9 :)", "{ 7, 8, 9 }", "(: 7, 8, 9 :)"}, "array");
  xWriter.arrayWithIndex = true;
  expectTexts(a, &kInts3, {"(: 1: 7, 2: 8, 3: 9 :)", "{ 1: 7, 2: 8, 3: 9 }", "(: 1: 7, 2: 8, 3: 9 :)"},
              "array with index");
  // The array has three elements, but this descriptor says two, so the 9 is not read.
  EXPECT_EQ(written(a, &kByColour, SDL), "(: red: 7, green: 8 :)");
}

const xArrayDescriptor kOctets3{base(scArray, 3, "Octets3"), &xTypeOctet, 3, &xTypeInteger, 0};
const xArrayDescriptor kOctets0{base(scArray, 0, "Octets0"), &xTypeOctet, 0, &xTypeInteger, 0};

// Octet arrays have a short path of their own; it must write what the
// element-by-element path writes.
TEST_F(Writer, OctetArrays) {
  const SDL_Octet o[3] = {0x00, 0x1F, 0xFF};
  expectTexts(o, &kOctets3, {"(: 00, 1F, FF :)", "{ '00'H, '1F'H, 'FF'H }", "(: '00'O, '1F'O, 'FF'O :)"}, "octets");
  // The descriptor's length of zero decides the text, even though the pointer leads to three
  // octets.
  expectTexts(o, &kOctets0, {"(:  :)", "{  }", "(:  :)"}, "no octets");
  xWriter.arrayWithIndex = true;
  // The index counts up from this descriptor's lowest value, 0, so the octets are numbered 0 to 2.
  EXPECT_EQ(written(o, &kOctets3, SDL), "(: 0: 00, 1: 1F, 2: FF :)");
}

// The size of 8 is that of the pointer that forms the value, not of the block it points to.
const xArrayDescriptor kBuffer{base(scComBuf, 8, "Buffer"), &xTypeInteger, 5, &xTypeInteger, 0};

TEST_F(Writer, ComBufs) {
  // The elements follow a header in the block. The 99 must not appear in the text, which shows
  // that the writer steps over it.
  struct {
    std::int32_t header;
    SDL_Integer elements[5];
  } block{99, {1, 2, 3, 4, 5}};
  void *reference = &block;
  void *none = nullptr;
  expectTexts(&reference, &kBuffer, {"(: 1, 2, 3, 4, 5 :)", "{ 1, 2, 3, 4, 5 }", "(: 1, 2, 3, 4, 5 :)"}, "buffer");
  expectTexts(&none, &kBuffer, {"NULL", "NULL", "NULL"}, "null buffer");
  // In a batch message log only the first three of the five elements are written, and nothing
  // marks the cut.
  xWriter.batchMscLog = true;
  EXPECT_EQ(written(&reference, &kBuffer, SDL), "(: 1, 2, 3 :)");
}

struct GNode {
  xListNode *next;
  SDL_Integer index;
  SDL_Integer element;
};
// The list holds just the indices that were assigned a value. Every other index has the value in
// others, which is written first.
struct GArray {
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
  SDL_Integer others;
};
// The writer knows only the descriptor, so the offsets tell it where index and element lie in a
// node and where others lies in the array.
const xGArrayDescriptor kSparse{base(scGArray, sizeof(GArray), "Sparse"), &xTypeInteger, &xTypeInteger,
                                sizeof(GNode), offsetof(GNode, index), offsetof(GNode, element),
                                offsetof(GArray, others)};

TEST_F(Writer, GeneralArraysWithOthers) {
  GNode n9{nullptr, 9, -1}, n3{reinterpret_cast<xListNode *>(&n9), 3, 7};
  GArray one{reinterpret_cast<xListNode *>(&n3), reinterpret_cast<xListNode *>(&n3), 1, 0};
  // n3 was built with a link to n9. Cutting it makes the chain end at n3, as the last pointer of
  // this array says; the link is restored for the two-node case.
  n3.next = nullptr;
  expectTexts(&one, &kSparse, {"(: (others:0), (3:7) :)", "{ (others:0), (3:7) }", "(: (others:0), (3:7) :)"},
              "one node");
  n3.next = reinterpret_cast<xListNode *>(&n9);
  GArray two{reinterpret_cast<xListNode *>(&n3), reinterpret_cast<xListNode *>(&n9), 1, 4};
  EXPECT_EQ(written(&two, &kSparse, SDL), "(: (others:4), (3:7), (9:-1) :)");
  // With no nodes at all, the value for the other indices is still written.
  GArray none{nullptr, nullptr, 1, 2};
  EXPECT_EQ(written(&none, &kSparse, ASN), "{ (others:2) }");
}

// ===========================================================================
// References
// ===========================================================================

// A cell whose only component is a reference to a cell; the descriptors
// refer to each other, so they are completed at run time.
struct Cell {
  Cell *next;
};
struct CellTypes {
  xRefDescriptor ref;
  xComponentInfo component;
  xStructDescriptor cell;
  // The reference leads to the struct, whose component leads back to the reference, so one link
  // can only be set in the body. The pointers lead into this very object, so a copy would still
  // refer to the original; the tests use it in place.
  explicit CellTypes(std::int32_t refClass)
      : ref{base(refClass, sizeof(void *), "CellRef"), nullptr},
        component{&ref, "next", 0, nullptr},
        cell{base(scStruct, sizeof(Cell), "Cell"), &component, 1} {
    ref.referenced = &cell;
  }
};

TEST_F(Writer, ReferenceCyclesEndInOld) {
  for (std::int32_t refClass : {scRef, scOwn, scOref}) {
    CellTypes types(refClass);
    Cell cell{nullptr};
    cell.next = &cell;
    Cell *value = &cell;
    const std::string what = "class " + std::to_string(refClass);
    xWriter.refNotation = xRefNotation::Value;
    // The outer reference enters the list as number 1 before its cell is written. The cell's
    // component holds the same address, so it becomes "old 1" and the recursion ends.
    EXPECT_EQ(top(&value, &types.ref), "new ( (. old 1 .) )") << what;
    EXPECT_EQ(xWriteRefCount(), 0) << "the list ends with the top-level write";
    // The second write gives the same text because numbering starts again at 1 for each top-level
    // write.
    EXPECT_EQ(top(&value, &types.ref), "new ( (. old 1 .) )") << what;
    xWriter.refNotation = xRefNotation::DerefValue;
    EXPECT_EQ(top(&value, &types.ref), "(. old 1 .)") << what;
    xWriter.refNotation = xRefNotation::Address;
    char address[40];
    // In address notation the reference is not followed, so the cycle does not matter. The
    // expected text is built at run time because the address of a local variable is not known
    // beforehand.
    std::snprintf(address, sizeof address, "0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&cell)));
    EXPECT_EQ(top(&value, &types.ref), address) << what;
    Cell *null = nullptr;
    // A null reference is 0x0 in address notation but Null in value notation.
    EXPECT_EQ(top(&null, &types.ref), "0x0") << what;
    xWriter.refNotation = xRefNotation::Value;
    EXPECT_EQ(top(&null, &types.ref), "Null") << what;
  }
}

TEST_F(Writer, LongerCycleNumbersReferencesInOrder) {
  CellTypes types(scRef);
  Cell c3{nullptr}, c2{&c3}, c1{&c2};
  // This closes the cycle between c2 and c3 and leaves c1 outside it. The references are numbered
  // as they are met, c1, c2, c3, so the way back to c2 is "old 2".
  c3.next = &c2;
  Cell *value = &c1;
  xWriter.refNotation = xRefNotation::Value;
  EXPECT_EQ(top(&value, &types.ref), "new ( (. new ( (. new ( (. old 2 .) ) .) ) .) )");
}

struct TwoRefs {
  SDL_Integer *first;
  SDL_Integer *second;
};
const xRefDescriptor kIntRef{base(scRef, sizeof(void *), "IntRef"), &xTypeInteger};
const xComponentInfo kTwoRefComponents[] = {{&kIntRef, "first", offsetof(TwoRefs, first), nullptr},
                                            {&kIntRef, "second", offsetof(TwoRefs, second), nullptr}};
const xStructDescriptor kTwoRefs{base(scStruct, sizeof(TwoRefs), "TwoRefs"), kTwoRefComponents, 2};

TEST_F(Writer, SharedReferenceIsWrittenOnce) {
  SDL_Integer five = 5;
  // There is no cycle here: two components merely refer to the same integer. The second is still
  // written as "old 1", which keeps the sharing visible in the text.
  TwoRefs v{&five, &five};
  xWriter.refNotation = xRefNotation::Value;
  EXPECT_EQ(top(&v, &kTwoRefs), "(. new ( 5 ), old 1 .)");
  xWriter.notation = xValueNotation::ASN1;
  EXPECT_EQ(top(&v, &kTwoRefs), "{ first new ( 5 ), second old 1 }");
}

// During a save the list spans every write until it is released; the
// save's encoder may express a reference relative to an instance.
const SDL_Integer *gEncodedReference = nullptr;
// A result of 0 means that nothing was written and the reference is not handled here; 1 means that
// its full text is already in out. Both the address and the referenced sort have to match.
std::int32_t encodeRelative(xTextBuffer *out, const void *reference, const xTypeDescriptor *referenced) {
  if (reference != gEncodedReference || referenced != &xTypeInteger) return 0;
  xtbPut(out, "(instance P:1, offset 8)", 0);
  return 1;
}

TEST_F(Writer, SaveKeepsReferencesAcrossWrites) {
  SDL_Integer five = 5, six = 6;
  SDL_Integer *toFive = &five, *toSix = &six;
  xWriter.refNotation = xRefNotation::Value;
  // This keeps the top-level entry from dropping the list after each write, so the second write of
  // toFive can refer back to the first.
  xWriter.saveInProgress = true;
  EXPECT_EQ(top(&toFive, &kIntRef), "new ( 5 )");
  EXPECT_EQ(top(&toFive, &kIntRef), "old 1");
  EXPECT_EQ(xWriteRefCount(), 1);
  gEncodedReference = &six;
  xWriter.saveRefEncoder = encodeRelative;
  EXPECT_EQ(top(&toSix, &kIntRef), "(instance P:1, offset 8)");
  EXPECT_EQ(top(&toFive, &kIntRef), "old 1") << "the list is asked before the encoder";
  // During a save no write ends the list, so it is released explicitly. The last check then gets
  // "new" again for a reference that was "old" before.
  xReleaseWriteRefs();
  EXPECT_EQ(xWriteRefCount(), 0);
  xWriter.saveInProgress = false;
  xWriter.saveRefEncoder = nullptr;
  EXPECT_EQ(top(&toFive, &kIntRef), "new ( 5 )");
}

TEST_F(Writer, VeryLongReferenceChainIsCutInsteadOfExhaustingTheStack) {
  CellTypes types(scRef);
  std::vector<Cell> cells(20000);
  // Stopping one short of the end leaves the last link null.
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) cells[i].next = &cells[i + 1];
  Cell *value = &cells[0];
  // Without the "new ( )" around each value, the nested structs follow one another directly, which
  // gives the start of the text checked below.
  xWriter.refNotation = xRefNotation::DerefValue;
  const std::string text = top(&value, &types.ref);
  // The dots show where the writer gave up. The null at the end of the chain must not have been
  // reached.
  EXPECT_NE(text.find("..."), std::string::npos);
  EXPECT_EQ(text.find("Null"), std::string::npos);
  EXPECT_EQ(text.substr(0, 6), "(. (. ");
}

// ===========================================================================
// User write functions, nesting, entry points
// ===========================================================================

void writeStars(xTextBuffer *out, const void *value) {
  for (std::int32_t i = 0; i < *static_cast<const SDL_Integer *>(value); ++i) xtbPutChar(out, '*');
}
// The write function is the fourth entry; the others are null because only writing is tested.
const xTypeOps kStarsOps{nullptr, nullptr, nullptr, writeStars, nullptr};
const xSyntypeDescriptor kStars{base(scSyntype, 4, "Stars", &kStarsOps), &xTypeInteger};
// The child has no write function of its own, so one has to be looked for along its chain of
// parents, where kStars supplies it.
const xSyntypeDescriptor kStarsChild{base(scSyntype, 4, "StarsChild"), &kStars};

TEST_F(Writer, UserWriteFunctionOnTheSyntypeChainTakesOver) {
  const SDL_Integer three = 3;
  // A user's write function replaces the notation entirely, so the mode makes no difference to the
  // text.
  expectTexts(&three, &kStars, {"***", "***", "***"}, "own syntype");
  expectTexts(&three, &kStarsChild, {"***", "***", "***"}, "parent syntype");
  expectTexts(&three, &kSmallInt, {"3", "3", "3"}, "plain syntype");
}

// A write function that writes its value again through the top-level entry.
extern const xSyntypeDescriptor kNested;
void writeNested(xTextBuffer *out, const void *value) {
  xtbPutChar(out, '[');
  // The value is passed on unchanged, so nothing here ends the recursion; only the writer's own
  // nesting limit does.
  xWriteValue(out, value, &kNested);
  xtbPutChar(out, ']');
}
const xTypeOps kNestedOps{nullptr, nullptr, nullptr, writeNested, nullptr};
const xSyntypeDescriptor kNested{base(scSyntype, 4, "Nested", &kNestedOps), &xTypeInteger};

TEST_F(Writer, NestingLimitOfTopLevelWrites) {
  const SDL_Integer one = 1;
  // Twenty nested calls each write their opening bracket, the next one writes dots in place of the
  // value, and the closing brackets follow as the calls return.
  const std::string expected = std::string(20, '[') + "..." + std::string(20, ']');
  EXPECT_EQ(top(&one, &kNested), expected);
}

xSortNode gEchoSort{};
void writeEcho(xTextBuffer *out, const void *value) {
  xtbPutChar(out, '<');
  // The returned text belongs to a buffer of the nested level, so it is copied into out at once,
  // while the outer level is still filling its own buffer.
  xtbPut(out, xValueText(value, &gEchoSort), 0);
  xtbPutChar(out, '>');
}
const xTypeOps kEchoOps{nullptr, nullptr, nullptr, writeEcho, nullptr};
const xSyntypeDescriptor kEcho{base(scSyntype, 4, "Echo", &kEchoOps), &xTypeInteger};

TEST_F(Writer, ValueTextUsesOneBufferPerNestingLevel) {
  // The sort node is completed at run time because writeEcho needs it before kEcho is defined.
  gEchoSort.typeDescriptor = &kEcho;
  const SDL_Integer one = 1;
  const std::string expected = std::string(20, '<') + "..." + std::string(20, '>');
  EXPECT_EQ(std::string(xValueText(&one, &gEchoSort)), expected);
  // Texts of one level stay valid while other levels are used.
  const SDL_Integer a = 11, b = 22;
  xSortNode intSort{};
  intSort.typeDescriptor = &xTypeInteger;
  const char *first = xValueText(&a, &intSort);
  EXPECT_STREQ(first, "11");
  EXPECT_STREQ(xValueText(&b, &intSort), "22");  // the same level: reused
  // The earlier pointer now shows the later text. A caller that needs both must copy the first
  // before asking again at the same level.
  EXPECT_STREQ(first, "22");
  char longText[3000];
  std::memset(longText, 'w', sizeof longText);
  longText[0] = 'V';
  longText[sizeof longText - 1] = '\0';
  char *value = longText;
  xSortNode charSort{};
  charSort.typeDescriptor = &xTypeCharstring;
  // Of the 3000 characters, the marker and the terminator are not written, and two quotes are
  // added.
  EXPECT_EQ(std::strlen(xValueText(&value, &charSort)), sizeof longText - 2 + 2) << "buffers grow beyond 2000";
}

TEST_F(Writer, TopLevelWriteFollowsTheNotationSettings) {
  const SDL_Boolean yes = 1;
  char digits[] = "V12";
  char *numeric = digits;
  EXPECT_EQ(top(&yes, &xTypeBoolean), "true");
  xWriter.notation = xValueNotation::ASN1;
  EXPECT_EQ(top(&yes, &xTypeBoolean), "TRUE");
  // ASN.1 is still selected here, yet the text has apostrophes and the letter N, so test-tool
  // encoding takes precedence over the notation.
  xWriter.testToolEncoding = true;
  EXPECT_EQ(top(&numeric, &xTypeNumericString), "'12'N");
  xWriter.testToolEncoding = false;
  xWriter.notation = xValueNotation::SDL;
  EXPECT_EQ(top(&numeric, &xTypeNumericString), "'12'");
  // SDL notation adds no bit of its own. The remaining bit shows that references are written as
  // addresses by default.
  EXPECT_EQ(xWriterMode(), xwmRefAddress);
  xWriter.refNotation = xRefNotation::DerefValue;
  xWriter.notation = xValueNotation::ASN1;
  EXPECT_EQ(xWriterMode(), xwmASN1 | xwmRefNoNew);
}

TEST_F(Writer, WriteValueAppendsAndTerminates) {
  xTextBuffer *b = xtbNew(1);
  xtbPut(b, "x := ", 0);
  const SDL_Integer v = 42;
  // The value goes after the text already there, and the result is read without a call to
  // xtbTerminate.
  xWriteValue(b, &v, &xTypeInteger);
  EXPECT_STREQ(xtbText(b), "x := 42");
  xtbFree(&b);
}

TEST_F(Writer, PrintValueGoesToTheMonitorOutput) {
  const SDL_Integer v = 42;
  // The output reaches the test through the capture that SetUp installed.
  xPrintValue(&v, &xTypeInteger);
  EXPECT_EQ(testcapture::output(), "42");
  std::string big(6000, 'b');
  big[0] = 'V';
  char *value = big.data();
  // The capture collects everything printed so far, so it is emptied before each further check.
  testcapture::output().clear();
  xPrintValue(&value, &xTypeCharstring);
  EXPECT_EQ(testcapture::output(), "'" + big.substr(1) + "'");
  testcapture::output().clear();
  xPrintValue(&v, &xTypeInteger);  // after a release of the large buffer
  EXPECT_EQ(testcapture::output(), "42");
}

std::string gPrintedInside;
void printInside(xTextBuffer *out, const void *value) {
  // A write function that prints while the shared buffer is being filled.
  xPrintValue(value, &xTypeInteger);
  xtbPut(out, "outer", 0);
}
const xTypeOps kPrintingOps{nullptr, nullptr, nullptr, printInside, nullptr};
const xSyntypeDescriptor kPrinting{base(scSyntype, 4, "Printing", &kPrintingOps), &xTypeInteger};

TEST_F(Writer, PrintValueFromInsideAWrite) {
  const SDL_Integer v = 7;
  // The inner value is printed at once, while the outer text is still being collected, hence
  // "7outer". If the inner print used the buffer being filled, it would destroy the outer text.
  xPrintValue(&v, &kPrinting);
  EXPECT_EQ(testcapture::output(), "7outer");
}

// ===========================================================================
// PIds
// ===========================================================================

TEST_F(Writer, PIdsUseTheMonitorsPIdText) {
  const SDL_PId null = xNullPId;
  expectTexts(&null, &xTypePId, {"null", "null", "null"}, "null pid");
  // The hook formats into a buffer of the given size, and the writer copies the result into its
  // text. TearDown removes the hook again.
  xHooks.pidText = [](xPId pid, char *buffer, std::size_t size) {
    std::snprintf(buffer, size, "<<Block b:2>> p:%d", pid.node);
  };
  const SDL_PId some{17, nullptr};
  EXPECT_EQ(written(&some, &xTypePId, SDL), "<<Block b:2>> p:17");
}

TEST_F(Writer, RawPIdsCarryTheWholeRecordAddress) {
  xWriter.rawPId = true;
  const SDL_PId null = xNullPId;
  EXPECT_EQ(top(&null, &xTypePId), "0 0");
  xPIdRecord record{};
  const SDL_PId pid{1234, &record};
  char expected[64];
  // Both numbers are decimal: first the node, then the address of the record. The address must
  // keep its full width, since a cut to 32 bits could no longer identify the record.
  std::snprintf(expected, sizeof expected, "1234 %lu",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&record)));
  EXPECT_EQ(top(&pid, &xTypePId), expected);
}

// The run-time reports print values with the writer, whole: a long text is
// not cut to the formatting buffer of the report's lines.
TEST_F(Writer, ReportsPrintValuesWhole) {
  std::string longText = "V" + std::string(1000, 'x');
  char *value = longText.data();
  testcapture::install();
  xReportAssignRangeError(&xTypeCharstring, &value);
  const std::string printed = testcapture::output();
  // The search covers the complete line but leaves room for other text in the report. The marker V
  // is missing from the expected value because charstrings are written without it.
  EXPECT_NE(printed.find("\nError in assignment in sort Charstring:\n  '" + std::string(1000, 'x') + "' out of range\n"),
            std::string::npos);
  xResetHooks();
  // This is kernel state that the fixture does not reset, so the test clears it itself before the
  // next one runs.
  xMonKernel.stopAfterError = 0;
}

}  // namespace
