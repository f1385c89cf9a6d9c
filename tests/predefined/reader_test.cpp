/*
 * Feeds literal texts to xReadValue and checks the stored value, the success flag and the exact
 * messages printed. A test makes a Value, an area sized and defaulted from a type descriptor, and
 * hands it to the fixture's read, which puts the text in as the monitor's internal input and
 * collects messages in gPrinted. The last test closes the loop: it writes a value with
 * xWriteValue, reads that text into a second Value and compares the two. Hooks, input table,
 * writer settings and the clock are global, so the fixture sets up or restores them around a test.
 */
#include "predefined/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "predefined/values.h"
#include "predefined/writer.h"
#include "reader_sorts.h"

namespace {

// One failed read can print several messages, such as the one for an index and then the one for
// its array, so the text is appended here and cleared at the start of a read.
std::string gPrinted;
void capture(const char *text) { gPrinted += text; }
bool no() { return false; }
// The entries are positional and must follow the field order of xReaderInput. The object has
// static storage, so the address given out in SetUp stays valid for the whole run.
const xReaderInput kInput{xGetToken, xUngetToken, xAsk, xAskPId, xSkipLine, no, xParsingInternalString, no, nullptr};

// A value area of a sort, released at the end.
struct Value {
  const xTypeDescriptor *type;
  // Units of max_align_t align the area for whichever sort is stored. The division rounds down and
  // the + 1 makes up for it: with 16-byte units a 4-byte value gets one unit and a 24-byte value
  // gets two.
  std::vector<std::max_align_t> storage;
  // The area must hold a proper default before a read, because reading replaces a value that is
  // already there and the destructor releases whatever it finds.
  explicit Value(const xTypeDescriptor *t) : type(t), storage(t->valueSize / sizeof(std::max_align_t) + 1) {
    xValueDefault(data(), type);
  }
  // Releases with the same descriptor that set the area up. Pass a Value by reference: a copied
  // area would hold the same heap pointers and both destructors would release them.
  ~Value() { xValueFree(data(), type); }
  void *data() { return storage.data(); }
  // Nothing checks T against the descriptor, so the caller must name the matching type. For an
  // array sort, T is the element type and the result is the first element.
  template <typename T>
  T &as() {
    return *reinterpret_cast<T *>(storage.data());
  }
};

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before the print hook is installed, or it would remove capture again.
    xResetHooks();
    xHooks.print = capture;
    xSetReaderInput(&kInput);
    // Starting from fresh settings drops a mode or notation set by an earlier test. The references
    // in the texts below are then read in the "new ( ... )" form.
    xWriter = xWriterSettings{};
    xWriter.refNotation = xRefNotation::Value;
    gPrinted.clear();
  }
  void TearDown() override {
    xWriter = xWriterSettings{};
    // Signed times are read relative to this clock, so a value left here would shift them in later
    // tests.
    xSysD.Now = xTime{0, 0};
  }
  // Reads the text into the value; the messages printed are in gPrinted.
  bool read(Value &v, const std::string &text) {
    gPrinted.clear();
    // The pointer from c_str stays valid until the end call below, since the caller's string
    // outlives this function.
    xBeginInternalString(text.c_str());
    // The result is kept so that the internal input is ended after a failed read too. Success does
    // not mean that the whole text was used: "12abc" reads as 12 and succeeds.
    const bool ok = xReadValue(v.data(), v.type) != 0;
    xEndInternalString();
    return ok;
  }
  // The characters are copied into a std::string before xtbFree releases the buffer they came
  // from.
  static std::string written(Value &v) {
    xTextBuffer *b = xtbNew(16);
    xWriteValue(b, v.data(), v.type);
    std::string s = xtbText(b);
    xtbFree(&b);
    return s;
  }
};

// Slot 0 of a Charstring holds a marker, so the characters start at 1. A null string gives "", the
// same as one that holds just its marker.
std::string text(SDL_Charstring s) { return s ? std::string(s + 1) : std::string(); }

// ---------------------------------------------------------------------------
// Numbers, Boolean, Character, Time
// ---------------------------------------------------------------------------

TEST_F(Reader, IntegersWithSignsAndModes) {
  // The same text can give different values by mode: "0x2A" is 42 in Hex but 0 in Dec, where
  // reading stops at the x, and "017" in Oct is 1 * 8 + 7 = 15. A space may follow the sign.
  // 99999999999 does not fit a 32-bit Integer and must fail, not wrap.
  struct Case {
    const char *input;
    xIntegerOutputMode mode;
    bool ok;
    SDL_Integer value;
  } cases[] = {
      {"42", xIntegerOutputMode::Dec, true, 42},   {"+42", xIntegerOutputMode::Dec, true, 42},
      {"-42", xIntegerOutputMode::Dec, true, -42}, {"- 42", xIntegerOutputMode::Dec, true, -42},
      {"0x2A", xIntegerOutputMode::Hex, true, 42}, {"017", xIntegerOutputMode::Oct, true, 15},
      {"0x2A", xIntegerOutputMode::Dec, true, 0},  {"12abc", xIntegerOutputMode::Dec, true, 12},
      {"abc", xIntegerOutputMode::Dec, false, 0},  {"99999999999", xIntegerOutputMode::Dec, false, 0},
      {"'1'", xIntegerOutputMode::Dec, false, 0},  {"", xIntegerOutputMode::Dec, false, 0},
  };
  for (const Case &c : cases) {
    // The mode has to be set before the read because it decides the base. The last row leaves Dec
    // in force for the reads after the loop.
    xWriter.integerMode = c.mode;
    Value v(&xTypeInteger);
    EXPECT_EQ(read(v, c.input), c.ok) << c.input;
    if (c.ok) EXPECT_EQ(v.as<SDL_Integer>(), c.value) << c.input;
    else EXPECT_EQ(gPrinted, "Illegal Integer value\n") << c.input;
  }
  Value n(&xTypeNatural);
  EXPECT_FALSE(read(n, "-1"));
  EXPECT_EQ(gPrinted, "Illegal Natural value\n");
  // A sign separated by a space must not slip past the check for negative numbers.
  Value u(&rs::kUnsignedInt);
  EXPECT_FALSE(read(u, "- 1"));
  EXPECT_EQ(gPrinted, "Illegal UnsignedInt value\n");
  // Tries both edges of 16 bits: -32768 is the smallest value that fits, and 32768 is one more
  // than the largest, 32767.
  Value s(&rs::kShortInt);
  EXPECT_TRUE(read(s, "-32768"));
  EXPECT_EQ(s.as<std::int16_t>(), -32768);
  EXPECT_FALSE(read(s, "32768"));
  EXPECT_EQ(gPrinted, "Illegal ShortInt value\n");
}

TEST_F(Reader, RealsPlainAndAsn1) {
  // The braced form means mantissa * base ^ exponent, so 12345 * 10^-1 is 1234.5 and 3 * 2^3 is
  // 24. The three words may be left out, as in "{ -5, 10, -1 }", but the order stays. Base 16 is
  // refused, since 2 and 10 are the bases allowed.
  struct Case {
    const char *input;
    bool ok;
    double value;
    const char *message;
  } cases[] = {
      {"{mantissa 12345, base 10, exponent -1}", true, 1234.5, ""},
      {"{ -5, 10, -1 }", true, -0.5, ""},
      {"{mantissa 3, base 2, exponent 3}", true, 24.0, ""},
      {"{mantissa 3, base 16, exponent 1}", false, 0, "Illegal syntax, word base or 2 or 10 expected.\n"},
      {"{mantissa x}", false, 0, "Illegal syntax, word mantissa or integer value expected.\n"},
      {"{mantissa 1, base 10, exponent}", false, 0, "Illegal syntax, word exponent or integer value expected.\n"},
      {"-2.5", true, -2.5, ""},
      {"+ 1e3", true, 1000.0, ""},
      {"x", false, 0, "Illegal Real value\n"},
  };
  for (const Case &c : cases) {
    Value v(&xTypeReal);
    EXPECT_EQ(read(v, c.input), c.ok) << c.input;
    // The message is compared for good rows as well, where it must be empty, so a read that
    // succeeds but still prints something fails the test.
    EXPECT_EQ(gPrinted, c.message) << c.input;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v.as<double>(), c.value) << c.input;
    }
  }
  // A huge exponent ends as soon as the factor is infinite.
  Value big(&xTypeReal);
  // The exponent itself fits 32 bits, so it is accepted as a number. A double overflows at 2^1024,
  // which makes the result infinite long before two billion doublings.
  ASSERT_TRUE(read(big, "{mantissa 1, base 2, exponent 2000000000}"));
  EXPECT_TRUE(std::isinf(big.as<double>()));
}

TEST_F(Reader, BooleanWordsAndCharacters) {
  // One letter is enough, and case does not matter.
  for (const char *word : {"true", "T", "t", "TRUE"}) {
    Value v(&xTypeBoolean);
    ASSERT_TRUE(read(v, word)) << word;
    EXPECT_EQ(v.as<SDL_Boolean>(), 1) << word;
  }
  for (const char *word : {"false", "F", "FaLsE"}) {
    Value v(&xTypeBoolean);
    // Starting from 1 proves that the read itself stores the 0.
    v.as<SDL_Boolean>() = 1;
    ASSERT_TRUE(read(v, word)) << word;
    EXPECT_EQ(v.as<SDL_Boolean>(), 0) << word;
  }
  Value b(&xTypeBoolean);
  EXPECT_FALSE(read(b, "yes"));
  EXPECT_EQ(gPrinted, "Illegal Boolean value\n");

  // A doubled quote inside quotes stands for one quote, so "''''" is a single character. A lone
  // character needs no quotes, not even a comma. Names of control characters must match in case:
  // LF is 10, while lf fails as two plain characters do.
  struct Case {
    const char *input;
    int value;  // -1: fails
  } cases[] = {{"'a'", 'a'}, {"''''", '\''}, {"LF", 10},  {"E_NUL", 128}, {"DEL", 127}, {"x", 'x'},
               {"\"b\"", 'b'}, {",", ','},  {"@", '@'}, {"ab", -1},    {"'ab'", -1},  {"lf", -1}};
  for (const Case &c : cases) {
    Value v(&xTypeCharacter);
    EXPECT_EQ(read(v, c.input), c.value >= 0) << c.input;
    // Reading the slot as unsigned char keeps E_NUL at 128. A signed char would show it as a
    // negative number.
    if (c.value >= 0) EXPECT_EQ(v.as<unsigned char>(), c.value) << c.input;
    else EXPECT_EQ(gPrinted, "Illegal character value\n") << c.input;
  }
}

TEST_F(Reader, TimesRelativeToNow) {
  // Now is 10.5 s. A signed number is added to it, for a Duration as well: "+5" gives 15.5 and "-
  // 0.5" gives 10.0. An unsigned number is taken as it stands. Digits beyond nanoseconds are cut
  // off, not rounded, so 3.0000000019 ends in 1 ns.
  xSysD.Now = xTime{10, 500000000};
  struct Case {
    const char *input;
    const xTypeDescriptor *type;
    xTime value;
  } cases[] = {
      {"+5", &xTypeTime, {15, 500000000}},  {"- 0.5", &xTypeDuration, {10, 0}},
      {"1.25", &xTypeTime, {1, 250000000}}, {"3.0000000019", &xTypeDuration, {3, 1}},
      {"7", &xTypeDuration, {7, 0}},
  };
  for (const Case &c : cases) {
    Value v(c.type);
    ASSERT_TRUE(read(v, c.input)) << c.input;
    EXPECT_EQ(v.as<xTime>().s, c.value.s) << c.input;
    EXPECT_EQ(v.as<xTime>().ns, c.value.ns) << c.input;
  }
  Value t(&xTypeTime);
  // Too many seconds are reported as an overflow, while a sign with no number after it is a syntax
  // error.
  EXPECT_FALSE(read(t, "99999999999"));
  EXPECT_EQ(gPrinted, "Integer overflow\n");
  EXPECT_FALSE(read(t, "+ x"));
  EXPECT_EQ(gPrinted, "Illegal syntax\n");
}

// ---------------------------------------------------------------------------
// Texts, bits and octets
// ---------------------------------------------------------------------------

TEST_F(Reader, QuotedStringsWithDoubledQuotesAndNames) {
  // A control name between quoted pieces adds its character, so 'ab'LF'cd' is one text with a line
  // feed in the middle. The same doubling rule holds for both kinds of quote. After the unknown
  // name XYZ the read fails, yet the "a" gathered before it stays in the value.
  struct Case {
    const char *input;
    bool ok;
    std::string value;
    const char *message;
  } cases[] = {
      {"'It''s'", true, "It's", ""},
      {"'ab'LF'cd'", true, "ab\ncd", ""},
      {"\"a\"\"b\"", true, "a\"b", ""},
      {"''LF''''", true, "\n'", ""},
      {"''", true, "", ""},
      {"'a'XYZ'b'", false, "a", "Illegal unprintable character in charstring\n"},
      {"42", false, "", "Charstring value should start with ' or \"\n"},
  };
  for (const Case &c : cases) {
    Value v(&xTypeCharstring);
    EXPECT_EQ(read(v, c.input), c.ok) << c.input;
    EXPECT_EQ(gPrinted, c.message) << c.input;
    EXPECT_EQ(text(v.as<SDL_Charstring>()), c.value) << c.input;
    // The string may be null, as for "42". Where there is one it must carry the 'V' marker, which
    // says that a variable holds it.
    if (v.as<SDL_Charstring>()) {
      EXPECT_EQ(v.as<SDL_Charstring>()[0], 'V') << c.input;
    }
  }
  // A test-tool suffix of its own sort is consumed; another stays.
  Value n(&xTypeNumericString);
  // Two values are read from one input here, so the read helper cannot be used. If the N were left
  // unread, the second read would meet it in place of the opening quote and fail.
  xBeginInternalString("'12'N 'x'");
  ASSERT_TRUE(xReadValue(n.data(), n.type));
  Value next(&xTypeCharstring);
  EXPECT_TRUE(xReadValue(next.data(), next.type));
  xEndInternalString();
  EXPECT_EQ(text(next.as<SDL_Charstring>()), "x");
}

TEST_F(Reader, BitAndOctetStrings) {
  // The bits are stored one to a byte as 0 or 1, so adding '0' turns them into digits.
  auto bits = [](Value &v) {
    std::string s;
    const auto &b = v.as<SDL_Bit_String>();
    for (std::int32_t i = 0; i < b.length; ++i) s += static_cast<char>('0' + b.bits[i]);
    return s;
  };
  // A hex digit stands for four bits: 'A'H is 1010 and 'a5'h is 1010 0101. Digits and suffix may
  // be in lower case. An empty text is a valid value of length 0.
  struct Case {
    const char *input;
    const char *value;  // null: fails with the message
    const char *message;
  } cases[] = {
      {"'1010'B", "1010", ""},
      {"'A'H", "1010", ""},
      {"'a5'h", "10100101", ""},
      {"''B", "", ""},
      {"'12'X", nullptr, "Bit_String value should end with B or H\n"},
      {"'12'B", nullptr, "Only 0 and 1 allowed in Bit_String value with ''B format\n"},
      {"'G'H", nullptr, "Only 0-9, A-F allowed in Bit_String value with ''H format\n"},
      {"1010", nullptr, "Bit_String value should be enclosed in '\n"},
  };
  for (const Case &c : cases) {
    Value v(&xTypeBitString);
    EXPECT_EQ(read(v, c.input), c.value != nullptr) << c.input;
    EXPECT_EQ(gPrinted, c.message) << c.input;
    if (c.value) {
      EXPECT_EQ(bits(v), c.value) << c.input;
      EXPECT_EQ(v.as<SDL_Bit_String>().isAssigned, 1);
    }
  }
  Value o(&xTypeOctetString);
  // An odd number of digits is filled up with a zero on the right: ABC becomes the octets AB and
  // C0.
  ASSERT_TRUE(read(o, "'ABC'H"));
  ASSERT_EQ(o.as<SDL_Octet_String>().length, 2);
  EXPECT_EQ(o.as<SDL_Octet_String>().bits[0], 0xAB);
  EXPECT_EQ(o.as<SDL_Octet_String>().bits[1], 0xC0);
  EXPECT_FALSE(read(o, "'AX'H"));
  EXPECT_EQ(gPrinted, "Octet_String value should consist of HEX values: 0-9, A-F\n");

  Value octet(&xTypeOctet);
  // With quotes the suffix is checked, and O passes where X does not. Without quotes one digit is
  // enough, so f is 0x0F, but three digits are too many.
  ASSERT_TRUE(read(octet, "'0A'O"));
  EXPECT_EQ(octet.as<unsigned char>(), 0x0A);
  ASSERT_TRUE(read(octet, "f"));
  EXPECT_EQ(octet.as<unsigned char>(), 0x0F);
  EXPECT_FALSE(read(octet, "'0A'X"));
  EXPECT_EQ(gPrinted, "Octet value should end with 'H'\n");
  EXPECT_FALSE(read(octet, "123"));
  EXPECT_EQ(gPrinted, "Illegal Octet value. It should be two HEX values.\n");

  Value bit(&xTypeBit);
  ASSERT_TRUE(read(bit, "'1'B"));
  EXPECT_EQ(bit.as<unsigned char>(), 1);
  // The quoted and the plain form check the digit separately and report it with different
  // messages.
  EXPECT_FALSE(read(bit, "'2'B"));
  EXPECT_EQ(gPrinted, "Bit value should should be '0' or '1'\n");
  EXPECT_FALSE(read(bit, "2"));
  EXPECT_EQ(gPrinted, "Bit value should be 0 or 1\n");
}

// ---------------------------------------------------------------------------
// Composite values
// ---------------------------------------------------------------------------

TEST_F(Reader, ArraysPositionalAndOthers) {
  // The indexes of this sort start at 1, so index 3 is e[2], and 6 is the first one out of range.
  Value a(&rs::kInts5);
  auto *e = &a.as<SDL_Integer>();
  // The nines show that the trailing zeros come from the read and were not there before.
  for (int i = 0; i < 5; ++i) e[i] = 9;
  ASSERT_TRUE(read(a, "(: 1, 2 :)"));
  EXPECT_EQ(gPrinted, "Rest of array is set to NULL\n");
  EXPECT_EQ(std::vector<SDL_Integer>(e, e + 5), (std::vector<SDL_Integer>{1, 2, 0, 0, 0}));
  // The others value fills the array and the indexed entries then replace single positions.
  // Entries may also stand in parentheses of their own, as in the next text.
  ASSERT_TRUE(read(a, "(: others: 0, 3: 7 :)"));
  EXPECT_EQ(std::vector<SDL_Integer>(e, e + 5), (std::vector<SDL_Integer>{0, 0, 7, 0, 0}));
  ASSERT_TRUE(read(a, "(: (others: 4), (5: 1) :)"));
  EXPECT_EQ(std::vector<SDL_Integer>(e, e + 5), (std::vector<SDL_Integer>{4, 4, 4, 4, 1}));
  EXPECT_FALSE(read(a, "(: others: 0, 6: 7 :)"));
  EXPECT_EQ(gPrinted, "Array index out of range\n");
  // The index is read as an Integer first, so its message comes before the one from the array.
  EXPECT_FALSE(read(a, "(: others: 0, x: 7 :)"));
  EXPECT_EQ(gPrinted, "Illegal Integer value\nIllegal index value\n");
  // Held texts are copied into every other position.
  Value t(&rs::kTexts3);
  ASSERT_TRUE(read(t, "(: others: 'x', 1: 'y' :)"));
  auto *s = &t.as<SDL_Charstring>();
  EXPECT_EQ(text(s[0]), "x");
  EXPECT_EQ(text(s[1]), "y");
  EXPECT_EQ(text(s[2]), "x");
  // Equal contents are not enough: if two positions shared one block, the destructor of t would
  // release it twice.
  EXPECT_NE(s[0], s[2]);
}

TEST_F(Reader, StructsPositionalAndNamed) {
  Value r(&rs::kRecord);
  // The empty place between the commas leaves the optional b absent but still counts as a
  // position, so false goes to c.
  ASSERT_TRUE(read(r, "(. 1, , false .)"));
  EXPECT_EQ(r.as<rs::Record>().a, 1);
  EXPECT_EQ(r.as<rs::Record>().bPresent, 0);
  EXPECT_EQ(r.as<rs::Record>().c, 0);
  // Reads into the same r, where c is 0 from the text before, so the 1 must come from the default
  // and not from the old value.
  ASSERT_TRUE(read(r, "(. 2, 'x' .)"));
  EXPECT_EQ(r.as<rs::Record>().bPresent, 1);
  EXPECT_EQ(text(r.as<rs::Record>().b), "x");
  EXPECT_EQ(r.as<rs::Record>().c, 1) << "the default value when the component is left out";
  // In braces the components go by name and in any order. Since b is not named it becomes absent,
  // although the previous read had set it.
  ASSERT_TRUE(read(r, "{ c FALSE, a 7 }"));
  EXPECT_EQ(r.as<rs::Record>().a, 7);
  EXPECT_EQ(r.as<rs::Record>().bPresent, 0);
  EXPECT_FALSE(read(r, "{ z 1 }"));
  EXPECT_EQ(gPrinted, "Name was not found\n");
  EXPECT_FALSE(read(r, "{ - }"));
  EXPECT_EQ(gPrinted, "Default name not allowed\n");
  EXPECT_FALSE(read(r, "{ a 1"));  // the end of input before "}"
}

TEST_F(Reader, ListsUnionsEnumsAndPowersets) {
  Value set(&rs::kIntSet);
  // The second 3 is dropped, and the elements keep the order in which they first appeared.
  ASSERT_TRUE(read(set, "[ 3, 1, 3 ]"));
  EXPECT_EQ(written(set), "[ 3, 1 ]");
  Value bag(&rs::kTextBag);
  // A number after the colon is a count, and counts of equal elements add up: 2 and 1 give 3.
  ASSERT_TRUE(read(bag, "{ 'x', 'y':2, 'y' }"));
  EXPECT_EQ(written(bag), "{ 'x', 'y':3 }");
  EXPECT_FALSE(read(bag, "{ 'x':0 }"));
  EXPECT_EQ(gPrinted, "Illegal syntax for number of items");
  Value str(&rs::kTextString);
  // An empty place in a string sort becomes an empty element and is not skipped.
  ASSERT_TRUE(read(str, "(. 'a', , 'c' .)"));
  EXPECT_EQ(written(str), "(. 'a', '', 'c' .)");
  // The closing bracket must be of the same kind as the opening one.
  EXPECT_FALSE(read(str, "(. 'a' :)"));
  EXPECT_FALSE(read(str, "(. 'a', 'b'"));  // never closed: no endless empty elements
  Value oid(&xTypeObjectIdentifier);
  ASSERT_TRUE(read(oid, "{ 1 2 3 }"));
  EXPECT_EQ(written(oid), "(. 1, 2, 3 .)");

  Value v(&rs::kVariant);
  // The number before the comma is the tag that selects the alternative, so 2 makes the rest a
  // Charstring and 3 is past the last one.
  ASSERT_TRUE(read(v, "(. 2, 'hi' .)"));
  EXPECT_EQ(text(v.as<rs::Variant>().s), "hi");
  EXPECT_FALSE(read(v, "(. 3, 1 .)"));
  EXPECT_EQ(gPrinted, "Error: tag value out of range!\n");
  Value pick(&rs::kPick);
  // This sort selects its alternative by name instead, and b has tag 1.
  ASSERT_TRUE(read(pick, "b : TRUE"));
  EXPECT_EQ(pick.as<rs::Variant>().tag, 1);
  EXPECT_FALSE(read(pick, "x : 1"));
  EXPECT_EQ(gPrinted, "Name was not found\n");

  Value colour(&rs::kColour);
  // A beginning that fits one name is enough. "blue" also begins "bluish", so an exact match must
  // be preferred, while "b" fits both and is refused. Case counts, so "Red" is unknown.
  ASSERT_TRUE(read(colour, "gr"));
  EXPECT_EQ(colour.as<unsigned char>(), 1);
  ASSERT_TRUE(read(colour, "blue"));
  EXPECT_EQ(colour.as<unsigned char>(), 5) << "an exact name wins over a longer one";
  EXPECT_FALSE(read(colour, "b"));
  EXPECT_EQ(gPrinted, "Name was ambiguous\n");
  EXPECT_FALSE(read(colour, "Red"));
  EXPECT_EQ(gPrinted, "Name was not found\n");

  Value ps(&rs::kIntPowerSet);
  // The sort covers 1 to 40, and the values 0 and 41 just outside it have their own messages.
  ASSERT_TRUE(read(ps, "[ 1, 3, 40 ]"));
  EXPECT_EQ(written(ps), "[ 1, 3, 40 ]");
  EXPECT_FALSE(read(ps, "[ 41 ]"));
  EXPECT_EQ(gPrinted, "Powerset value too large.\n");
  EXPECT_FALSE(read(ps, "[ 0 ]"));
  EXPECT_EQ(gPrinted, "Powerset value smaller than minimum.\n");

  Value lstr(&rs::kLInts);
  ASSERT_TRUE(read(lstr, "(. 1, 2, 3, 4 .) "));
  EXPECT_EQ(lstr.as<rs::LInts>().length, 4);
  Value empty(&rs::kEmpty);
  EXPECT_TRUE(read(empty, "(. .)"));
  EXPECT_FALSE(read(empty, "{ .)"));
  EXPECT_EQ(gPrinted, "Illegal EmptyType value\n");
  Value raw(&rs::kUserdef);
  // The value takes six bytes. Two are given and the other four are filled with zeros, while seven
  // bytes are refused.
  ASSERT_TRUE(read(raw, "HEX(0a0b)"));
  EXPECT_EQ(written(raw), "HEX(0a0b00000000)");
  EXPECT_FALSE(read(raw, "HEX(0a0b0c0d0e0f10)"));
  EXPECT_EQ(gPrinted, "HEX string too long\n");
  EXPECT_FALSE(read(raw, "HEX(0g)"));
  EXPECT_EQ(gPrinted, "Illegal character (g) in HEX string\n");
}

TEST_F(Reader, NewAndOldReferences) {
  Value two(&rs::kTwoRefs);
  ASSERT_TRUE(read(two, "(. new ( 5 ), old 1 .)"));
  auto &refs = two.as<rs::TwoRefs>();
  ASSERT_NE(refs.first, nullptr);
  EXPECT_EQ(refs.first, refs.second) << "old 1 is the block made by new in the same read";
  EXPECT_EQ(*refs.first, 5);
  EXPECT_EQ(xReadRefCount(), 0) << "the list lives for one top-level read";
  // Both components point to this one block, so it is freed once and the two pointers are then
  // cleared to keep the later reads from meeting a freed address.
  void *block = refs.first;
  xFree(&block);
  refs = {};
  // Only one block has been made when "old 2" is read, so that number refers to nothing.
  EXPECT_FALSE(read(two, "(. new ( 5 ), old 2 .)"));
  EXPECT_EQ(gPrinted, "Illegal value\n");
  EXPECT_FALSE(read(two, "(. new ( x ) .)"));
  EXPECT_EQ(gPrinted, "Illegal Integer value\nIllegal value\n");
  refs = {};
  // Addresses the program does not know are refused.
  Value ref(&rs::kIntRef);
  EXPECT_FALSE(read(ref, "0x1234"));
  EXPECT_EQ(gPrinted, "Illegal value\n");
  ASSERT_TRUE(read(ref, "null"));
  EXPECT_EQ(ref.as<void *>(), nullptr);
  // Own: new registers the block, and the Own value releases it.
  Value own(&rs::kOwnRecord);
  // The Record is built inside the new block. Unlike the plain references above it needs no xFree,
  // because releasing own also releases its target.
  ASSERT_TRUE(read(own, "new ( (. 1, 'x', true .) )"));
  ASSERT_NE(own.as<rs::Record *>(), nullptr);
  EXPECT_EQ(text(own.as<rs::Record *>()->b), "x");
  // Without "new" in the dereferenced notation.
  xWriter.refNotation = xRefNotation::DerefValue;
  Value own2(&rs::kOwnRecord);
  ASSERT_TRUE(read(own2, "(. 2, , false .)"));
  EXPECT_EQ(own2.as<rs::Record *>()->a, 2);
}

// The texts break off or go wrong at different depths. The destructor of v runs after the failed
// read, so a partly built value must be left in a state that can still be released.
TEST_F(Reader, MalformedInputFailsWithoutTouchingOtherValues) {
  struct Case {
    const xTypeDescriptor *type;
    const char *input;
  } cases[] = {
      {&rs::kRecord, "(. 1, 'x"},      {&rs::kTextString, "(. 'a' 'b"}, {&rs::kSparse, "(: (others:'a'), (x"},
      {&rs::kInts5, "(: 1, ,"},        {&rs::kVariant, "(. 9"},         {&rs::kOwnRecord, "new ( (. 1, 'x', 3"},
      {&rs::kTextBag, "{ 'a':"},       {&rs::kIntPowerSet, "[ 1,"},     {&rs::kColour, ""},
      {&rs::kTwoRefs, "(. new ( new"}, {&xTypeCharstring, "'abc"},      {&rs::kLInts, "(: 1, x"},
  };
  for (const Case &c : cases) {
    Value v(c.type);
    EXPECT_FALSE(read(v, c.input)) << c.input;
  }
}

// ---------------------------------------------------------------------------
// Round trip: what the writer writes reads back to an equal value
// ---------------------------------------------------------------------------

TEST_F(Reader, RoundTripOfEveryClassInBothNotations) {
  struct Case {
    const xTypeDescriptor *type;
    const char *seed;  // SDL text of the value
    bool comparable;   // equality by value (references compare by text)
  } cases[] = {
      {&xTypeInteger, "-17", true},
      {&xTypeNatural, "5", true},
      {&xTypeReal, "1234.5", true},
      {&xTypeReal, "-0.5", true},
      {&xTypeBoolean, "true", true},
      {&xTypeCharacter, "''''", true},
      {&xTypeCharacter, "LF", true},
      {&xTypeTime, "12.3457", true},
      {&xTypeDuration, "- 1.5", true},
      {&xTypeCharstring, "'It''s a'LF'b'E_NUL''", true},
      {&xTypeNumericString, "'123'", true},
      {&xTypeBit, "1", true},
      {&xTypeBitString, "'10110'B", true},
      {&xTypeOctet, "A0", true},
      {&xTypeOctetString, "'A1FF'H", true},
      {&xTypeNull, "null", true},
      {&xTypeObjectIdentifier, "(. 1, 2, 840 .)", true},
      {&rs::kRecord, "(. 1, 'x', false .)", true},
      {&rs::kRecord, "(. 1, , true .)", true},
      {&rs::kInts5, "(: 1, 2, 3, 4, 5 :)", true},
      {&rs::kTexts3, "(: 'a', '', 'c' :)", true},
      {&rs::kTextString, "(. 'a', 'b' .)", true},
      {&rs::kIntSet, "[ 2, 1 ]", true},
      {&rs::kTextBag, "{ 'x', 'y':3 }", true},
      {&rs::kLInts, "(. 5, 6 .)", true},
      {&rs::kSparse, "(: (others:'a'), (3:'b') :)", true},
      {&rs::kVariant, "(. 1, true .)", true},
      {&rs::kVariant, "(. 2, 'hi' .)", true},
      {&rs::kPick, "s : 'x'", true},
      {&rs::kColour, "bluish", true},
      {&rs::kIntPowerSet, "[ 1, 3, 33, 40 ]", true},
      {&rs::kOwnRecord, "new ( (. 3, 'o', true .) )", true},
      {&rs::kEmpty, "(. .)", true},
      {&rs::kUserdef, "HEX(0102030405ff)", true},
      {&rs::kShortInt, "-300", true},
      {&rs::kUnsignedInt, "4000000000", true},
      {&rs::kIntRef, "new ( 42 )", false},
  };
  // Components that hold their default value are written only with
  // Detailed-Exa-Var; without it the text leaves them to the default.
  xWriter.printDefaultComponents = true;
  for (const Case &c : cases) {
    Value original(c.type);
    // The inner loop ends in ASN1, so the notation is set back before the next seed is read.
    xWriter.notation = xValueNotation::SDL;
    ASSERT_TRUE(read(original, c.seed)) << c.seed << ": " << gPrinted;
    for (xValueNotation notation : {xValueNotation::SDL, xValueNotation::ASN1}) {
      xWriter.notation = notation;
      const std::string first = written(original);
      Value copy(c.type);
      ASSERT_TRUE(read(copy, first)) << first << ": " << gPrinted;
      // Comparing the texts also covers the reference row, whose two values can never be the same
      // address.
      EXPECT_EQ(written(copy), first) << c.seed;
      if (c.comparable) {
        // The Keep form leaves its operands intact, and original is needed again for the second
        // notation.
        EXPECT_TRUE(xValueEqualKeep(original.data(), copy.data(), c.type)) << first;
      }
      if (c.type == &rs::kIntRef) {
        // Reading "new" makes a separate block, so the copy and the original are freed separately,
        // the copy once for each notation.
        EXPECT_NE(copy.as<void *>(), original.as<void *>());
        void *block = copy.as<void *>();
        xFree(&block);
      }
    }
    if (c.type == &rs::kIntRef) {
      void *block = original.as<void *>();
      xFree(&block);
    }
  }
}

}  // namespace
