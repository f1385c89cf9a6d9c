/*
 * Checks the integer, real, natural, time and duration operators and the character name table,
 * both for the values they return and for the errors they report. Return values are compared
 * directly, while reports are read back as text from testcapture. The fixture installs the capture
 * before a test and resets the hooks and xMonKernel.stopAfterError after it. That flag is shared
 * state: a report sets it to 1 and further errors then stay silent, so a test that provokes
 * several reports must call testcapture::install() between them.
 */
#include "predefined/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "capture.h"
#include "kernel/report.h"
#include "predefined/predefined.h"

namespace {

class NumericTest : public ::testing::Test {
 protected:
  void SetUp() override { testcapture::install(); }
  // xMonKernel outlives the test object, so a flag left at 1 could keep later errors in the same
  // process from being reported.
  void TearDown() override { xResetHooks(); xMonKernel.stopAfterError = 0; }

  // The operator-error block with both texts, the operator first.
  static std::string operatorBlock(const char *reason, const char *op) {
    return std::string(xErrorHead) + "\nError in SDL Operator:\n  " + op + "\n  " + reason + "\n";
  }
  // The first count shows that the expected block was printed exactly once, the second that no
  // other report with a different text came along with it.
  void expectOneReport(const char *reason, const char *op) {
    EXPECT_EQ(testcapture::count(operatorBlock(reason, op)), 1) << testcapture::output();
    EXPECT_EQ(testcapture::count("ERROR"), 1) << testcapture::output();
    EXPECT_EQ(xMonKernel.stopAfterError, 1);
  }
  // Compares the whole captured text, so output of any kind fails the test, not just an operator
  // error.
  void expectNoReport() {
    EXPECT_EQ(testcapture::output(), "");
    EXPECT_EQ(xMonKernel.stopAfterError, 0);
  }
};

struct IntCase {
  const char *name;
  SDL_Integer (*fn)(SDL_Integer, SDL_Integer);
  SDL_Integer a, b, expected;
};

// Div truncates toward zero (-7 / 2 is -3), rem takes the sign of the first operand (-7 rem 3 is
// -1), and mod is never negative (-7 = -3 * 3 + 2, so -7 mod 3 is 2). INT32_MIN with -1 needs its
// own handling in rem and mod, because the C++ % operator is undefined for that pair; the result
// here is 0.
TEST_F(NumericTest, IntegerOperatorsWithoutError) {
  const IntCase cases[] = {
      {"div", xIntegerDiv, 7, 2, 3},       {"div", xIntegerDiv, -7, 2, -3},
      {"div", xIntegerDiv, 7, -2, -3},     {"div", xIntegerDiv, INT32_MIN, 1, INT32_MIN},
      {"div", xIntegerDiv, INT32_MAX, -1, -INT32_MAX},
      {"rem", xIntegerRem, -7, 3, -1},     {"rem", xIntegerRem, -7, 2, -1},
      {"rem", xIntegerRem, 7, -2, 1},      {"rem", xIntegerRem, INT32_MIN, -1, 0},
      {"rem", xIntegerRem, 5, -1, 0},      {"mod", xIntegerMod, -7, 3, 2},
      {"mod", xIntegerMod, 7, -3, 1},      {"mod", xIntegerMod, -7, -3, 2},
      {"mod", xIntegerMod, 6, 3, 0},       {"mod", xIntegerMod, INT32_MIN, -1, 0},
      {"mod", xIntegerMod, INT32_MIN, INT32_MIN, 0}, {"mod", xIntegerMod, -1, INT32_MIN, INT32_MAX},
      {"mod", xIntegerMod, INT32_MAX, INT32_MIN, INT32_MAX},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(c.fn(c.a, c.b), c.expected);
  }
  // Output accumulates over the loop, so one check at the end covers all the cases.
  expectNoReport();
}

// A std::function lets operators with different argument types share one table and lets a case
// capture nan. A 32-bit integer converts to double exactly, so comparing with the fallback by
// EXPECT_EQ is sound.
struct ErrorCase {
  std::function<double()> call;  // result as a double for all operators
  double fallback;
  const char *reason;
  const char *op;
};

TEST_F(NumericTest, EachOperatorErrorReportsOnceAndYieldsItsFallback) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Divisors -0.0 and NaN are reported just like 0.0. For fix the upper limit is exclusive:
  // 2147483647.0 already overflows although it equals INT32_MAX. At the lower end -2147483649.0 is
  // the first value rejected.
  const ErrorCase cases[] = {
      {[] { return xIntegerDiv(5, 0); }, 0, "Integer division with 0", "Division in sort Integer"},
      {[] { return xIntegerDiv(INT32_MIN, -1); }, 0, "Integer overflow.", "Division in sort Integer"},
      {[] { return xIntegerRem(5, 0); }, 0, "Second operand is 0", "Rem in sort Integer"},
      {[] { return xIntegerMod(-5, 0); }, 0, "Second operand is 0", "Mod in sort Integer"},
      {[] { return xRealDiv(5.0, 0.0); }, 0.0, "Real division with 0", "Division in sort Real"},
      {[] { return xRealDiv(5.0, -0.0); }, 0.0, "Real division with 0", "Division in sort Real"},
      {[nan] { return xRealDiv(5.0, nan); }, 0.0, "Real division with 0", "Division in sort Real"},
      {[] { return xRealFix(2147483647.0); }, 0, "Integer overflow.", "Fix in sort Integer"},
      {[] { return xRealFix(1e300); }, 0, "Integer overflow.", "Fix in sort Integer"},
      {[] { return xRealFix(-2147483649.0); }, 0, "Integer overflow.", "Fix in sort Integer"},
      {[] { return xRealFix(-1e300); }, 0, "Integer overflow.", "Fix in sort Integer"},
      {[nan] { return xRealFix(nan); }, 0, "Integer overflow.", "Fix in sort Integer"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.reason);
    // Needed for every case: the previous one left its text in the capture and the flag at 1,
    // which would suppress this report.
    testcapture::install();
    EXPECT_EQ(c.call(), c.fallback);
    expectOneReport(c.reason, c.op);
  }
}

// Truncation comes into play at the limits too: -2147483648.9 is below INT32_MIN but loses its
// fraction and fits, and 2147483646.9 stays just under the exclusive upper limit.
TEST_F(NumericTest, FixTruncatesTowardZeroInsideTheIntegerRange) {
  const std::pair<double, SDL_Integer> cases[] = {
      {2147483646.9, 2147483646}, {-3.7, -3}, {3.7, 3}, {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN}, {0.0, 0},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(xRealFix(x), expected) << x;
  // The error fallback is also 0, so only the missing report shows that 0.0 was converted and not
  // rejected.
  expectNoReport();
}

TEST_F(NumericTest, RealDivisionDividesByNonZero) {
  EXPECT_DOUBLE_EQ(xRealDiv(7.0, 2.0), 3.5);
  EXPECT_DOUBLE_EQ(xRealDiv(-1.0, 4.0), -0.25);
  expectNoReport();
}

// There is deliberately no install() between the calls. The first error prints and sets the flag;
// the next two still return their fallback 0 but print nothing.
TEST_F(NumericTest, ErrorsAreSuppressedWhileStopAfterErrorIsSet) {
  EXPECT_EQ(xIntegerDiv(1, 0), 0);
  EXPECT_EQ(xIntegerMod(1, 0), 0);  // second error of the same expression
  EXPECT_EQ(xRealFix(1e10), 0);
  EXPECT_EQ(testcapture::count("ERROR"), 1);
  EXPECT_EQ(testcapture::count("Division in sort Integer"), 1);
  EXPECT_EQ(testcapture::count("Mod in sort Integer"), 0);
}

// Unlike the operators with a fallback of 0, these checks hand back the offending value itself, so
// -4 is both reported and returned.
TEST_F(NumericTest, NaturalChecksReportNegativeValuesAndKeepThem) {
  EXPECT_EQ(xNaturalAssignCheck(0), 0);
  EXPECT_EQ(xNaturalIndexCheck(12), 12);
  expectNoReport();

  EXPECT_EQ(xNaturalAssignCheck(-4), -4);
  EXPECT_NE(testcapture::output().find(std::string(xErrorHead) +
                                       "\nError in assignment in sort Natural:\n  -4 out of range\n"),
            std::string::npos)
      << testcapture::output();

  // The assignment report has set the flag, so without a fresh capture the index check would stay
  // silent.
  testcapture::install();
  EXPECT_EQ(xNaturalIndexCheck(-1), -1);
  EXPECT_NE(testcapture::output().find("\nError in SDL array index in sort Natural:\n  -1 out of range\n"),
            std::string::npos)
      << testcapture::output();

  SDL_Integer v = -1, w = 0;
  EXPECT_FALSE(xNaturalTest(&v));
  EXPECT_TRUE(xNaturalTest(&w));
}

struct TimeCase {
  xTime a, b, expected;
};

// In normal form the seconds and nanoseconds never have opposite signs and the nanoseconds stay
// below one second in magnitude. For example, 1 s plus -300000000 ns first gives {1, -300000000},
// and borrowing the second turns it into {0, 700000000}.
TEST_F(NumericTest, TimeAdditionNormalises) {
  const TimeCase cases[] = {
      {{0, 600000000}, {0, 600000000}, {1, 200000000}},
      {{1, 0}, {0, -300000000}, {0, 700000000}},
      {{-1, 0}, {0, 300000000}, {0, -700000000}},
      {{-1, -600000000}, {0, -600000000}, {-2, -200000000}},
      {{2, 500000000}, {-1, -500000000}, {1, 0}},
      {{0, 0}, {0, 0}, {0, 0}},
  };
  for (const TimeCase &c : cases) {
    const xTime r = xTimeAdd(c.a, c.b);
    EXPECT_TRUE(xTimeEqual(r, c.expected)) << c.a.s << "," << c.a.ns << " + " << c.b.s << "," << c.b.ns
                                           << " = " << r.s << "," << r.ns;
  }
}

// In the first case the nanoseconds add up to 1100000000, and the carry pushes the seconds past
// INT32_MAX. Negating INT32_MIN has no 32-bit result either, so it yields INT32_MAX.
TEST_F(NumericTest, TimeAdditionBeyondTheRangeSaturates) {
  EXPECT_TRUE(xTimeEqual(xTimeAdd({INT32_MAX, 500000000}, {0, 600000000}), xMaxTime));
  EXPECT_TRUE(xTimeEqual(xTimeAdd({INT32_MAX, 0}, {INT32_MAX, 0}), xMaxTime));
  EXPECT_TRUE(xTimeEqual(xTimeAdd({INT32_MIN, 0}, {-1, 0}), (xTime{INT32_MIN, 0})));
  EXPECT_TRUE(xTimeEqual(xTimeNegate({INT32_MIN, 0}), (xTime{INT32_MAX, 0})));
  EXPECT_TRUE(xTimeEqual(xTimeNegate({3, 250}), (xTime{-3, -250})));
}

TEST_F(NumericTest, DurationProducts) {
  const xTime d{1, 500000000};
  EXPECT_TRUE(xTimeEqual(xDurationMul(d, 2.0), (xTime{3, 0})));
  EXPECT_TRUE(xTimeEqual(xDurationMul(d, -1.0), (xTime{-1, -500000000})));
  EXPECT_TRUE(xTimeEqual(xDurationDiv(d, 3.0), (xTime{0, 500000000})));
  // Reaching the largest second gives the zero duration without a report,
  // also for a positive duration divided by 0.0.
  EXPECT_TRUE(xTimeEqual(xDurationMul(xTime{1073741824, 0}, 2.0), (xTime{0, 0})));
  // In IEEE arithmetic 1.5 / 0.0 is plus infinity, which counts as beyond the upper end.
  EXPECT_TRUE(xTimeEqual(xDurationDiv(d, 0.0), (xTime{0, 0})));
  expectNoReport();
}

// The two ends differ: only a product below the range, or NaN, is reported. 1073741825 * -2 is
// -2147483650, two below INT32_MIN, and -1 / 0.0 is minus infinity.
TEST_F(NumericTest, DurationProductBelowTheSmallestSecondReportsAndIsZero) {
  struct Case {
    std::function<xTime()> call;
    const char *op;
  } cases[] = {
      {[] { return xDurationMul(xTime{1073741825, 0}, -2.0); }, "Multiplication in sort Duration"},
      {[] { return xDurationDiv(xTime{-1, 0}, 0.0); }, "Division in sort Duration"},
      {[] { return xDurationMul(xTime{1, 0}, std::numeric_limits<double>::quiet_NaN()); },
       "Multiplication in sort Duration"},
  };
  for (const Case &c : cases) {
    testcapture::install();
    EXPECT_TRUE(xTimeEqual(c.call(), (xTime{0, 0})));
    expectOneReport("Duration overflow.", c.op);
  }
  // The smallest second itself is representable.
  testcapture::install();
  // 1073741824 * -2 is exactly -2147483648, so the lower limit is inclusive.
  EXPECT_TRUE(xTimeEqual(xDurationMul(xTime{1073741824, 0}, -2.0), (xTime{INT32_MIN, 0})));
  expectNoReport();
}

TEST_F(NumericTest, TimeComparisons) {
  // a and b tie on seconds, so the nanoseconds decide; b has more nanoseconds than c, yet its
  // smaller seconds put it first.
  const xTime a{1, 5}, b{1, 6}, c{2, 0};
  EXPECT_TRUE(xTimeLess(a, b));
  EXPECT_FALSE(xTimeLess(b, a));
  EXPECT_FALSE(xTimeLess(a, a));
  EXPECT_TRUE(xTimeLessEq(a, a));
  EXPECT_TRUE(xTimeLessEq(b, c));
  EXPECT_FALSE(xTimeLessEq(c, b));
  EXPECT_TRUE(xTimeEqual(a, a));
  EXPECT_FALSE(xTimeEqual(a, b));
}

TEST_F(NumericTest, CharacterNameTable) {
  EXPECT_STREQ(xCharacterName(0), "NUL");
  EXPECT_STREQ(xCharacterName(10), "LF");
  EXPECT_STREQ(xCharacterName(31), "IS1");
  EXPECT_STREQ(xCharacterName(127), "DEL");
  EXPECT_STREQ(xCharacterName(128), "E_NUL");
  EXPECT_STREQ(xCharacterName(159), "E_IS1");
  // These codes lie at the edges of the unnamed ranges, 32 to 126 and 160 to 255, with 65 as a
  // printable sample.
  for (int c : {32, 65, 126, 160, 255}) EXPECT_EQ(xCharacterName(static_cast<unsigned char>(c)), nullptr) << c;
  // The reverse lookup returns the character code, is case-sensitive, and uses -1 for an unknown
  // name, which no character code can equal.
  EXPECT_EQ(xCharacterFromName("DEL"), 127);
  EXPECT_EQ(xCharacterFromName("E_NUL"), 128);
  EXPECT_EQ(xCharacterFromName("ESC"), 27);
  EXPECT_EQ(xCharacterFromName("del"), -1);
  // Every name maps back to the character it names.
  for (std::int32_t i = 0; i < xCharacterNameCount; ++i)
    EXPECT_STREQ(xCharacterName(static_cast<unsigned char>(xCharacterOfNameIndex(i))), xCharacterNames[i]);
}

}  // namespace
