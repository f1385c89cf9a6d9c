/*
 * Computes the arithmetic that can fail or needs normalising for Integer, Real, Time and Duration,
 * and maps the non-printing characters to their names and back. The operators keep no state: an
 * operand that cannot be handled is tested before the machine operation, reported, and replaced by
 * a fallback value. Duration scaling goes through one double, which fromSeconds splits into
 * seconds and nanoseconds again, while xTimeAdd works in 64-bit integers.
 */
#include "predefined/numeric.h"

#include <cmath>
#include <cstring>

#include "kernel/report.h"
#include "predefined/predefined.h"
#include "predefined/value_reports.h"

namespace {

constexpr std::int32_t kNanoPerSecond = 1000000000;
constexpr double kLargestInteger = 2147483647.0;
// Every double above this truncates to a representable Integer.
constexpr double kBelowSmallestInteger = -2147483649.0;

// Both parts are truncated toward zero, so they carry the same sign: -1.5 becomes -1 s and
// -500000000 ns.
xTime fromSeconds(double q, const char *operatorText) {
  if (q >= kLargestInteger) return xTime{0, 0};
  // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
  if (!(q > kBelowSmallestInteger)) {
    xReportOperatorError("Duration overflow.", operatorText);
    return xTime{0, 0};
  }
  const auto s = static_cast<std::int32_t>(q);  // truncation toward zero
  const auto ns = static_cast<std::int32_t>((q - s) * 1e9);
  return xTime{s, ns};
}

}  // namespace

SDL_Real xRealDiv(SDL_Real a, SDL_Real b) {
  if (!(b < 0.0 || b > 0.0)) {  // zero or unordered (NaN)
    xReportOperatorError("Real division with 0", "Division in sort Real");
    return 0.0;
  }
  return a / b;
}

SDL_Integer xRealFix(SDL_Real x) {
  if (!(x < kLargestInteger && x > kBelowSmallestInteger)) {
    xReportOperatorError("Integer overflow.", "Fix in sort Integer");
    return 0;
  }
  return static_cast<SDL_Integer>(x);
}

SDL_Integer xIntegerDiv(SDL_Integer a, SDL_Integer b) {
  if (b == 0) {
    xReportOperatorError("Integer division with 0", "Division in sort Integer");
    return 0;
  }
  // The quotient would be 2147483648, which does not fit, and the machine division is undefined
  // for it.
  if (b == -1 && a == INT32_MIN) {
    xReportOperatorError("Integer overflow.", "Division in sort Integer");
    return 0;
  }
  return a / b;
}

SDL_Integer xIntegerRem(SDL_Integer a, SDL_Integer b) {
  if (b == 0) {
    xReportOperatorError("Second operand is 0", "Rem in sort Integer");
    return 0;
  }
  // INT32_MIN % -1 is undefined in C++ although the remainder is 0, so the division is bypassed.
  if (b == -1) return 0;
  return a % b;
}

SDL_Integer xIntegerMod(SDL_Integer a, SDL_Integer b) {
  if (b == 0) {
    xReportOperatorError("Second operand is 0", "Mod in sort Integer");
    return 0;
  }
  // |b| in 64 bits: |INT32_MIN| does not fit 32.
  const std::int64_t m = b < 0 ? -static_cast<std::int64_t>(b) : b;
  // For a = -7 and b = 3 or -3, m is 3 and r is -1, which the next step lifts to 2.
  std::int64_t r = static_cast<std::int64_t>(a) % m;
  if (r < 0) r += m;
  return static_cast<SDL_Integer>(r);
}

SDL_Integer xNaturalAssignCheck(SDL_Integer value) {
  if (value < 0) xReportAssignRangeError(&xTypeNatural, &value);
  return value;
}

SDL_Integer xNaturalIndexCheck(SDL_Integer value) {
  if (value < 0) xReportIndexError(&xTypeNatural, &value);
  return value;
}

xTime xTimeAdd(xTime a, xTime b) {
  std::int64_t s = static_cast<std::int64_t>(a.s) + b.s;
  std::int64_t ns = static_cast<std::int64_t>(a.ns) + b.ns;
  // One carry brings seconds and nanoseconds to the same sign, given operands already in that form
  // with nanoseconds below a full second. 1.6 s + 1.7 s gives 2 and 1300000000, then 3 and
  // 300000000; 2 s - 0.5 s gives 2 and -500000000, then 1 and 500000000.
  if ((s >= 0 && ns >= kNanoPerSecond) || (s < 0 && ns > 0)) {
    ns -= kNanoPerSecond;
    s += 1;
  } else if ((s > 0 && ns < 0) || (s <= 0 && ns <= -kNanoPerSecond)) {
    ns += kNanoPerSecond;
    s -= 1;
  }
  if (s > INT32_MAX) return xMaxTime;
  if (s < INT32_MIN) return xTime{INT32_MIN, 0};
  // Reached with a large value only if an operand was not normalised; the clamp keeps the cast in
  // range.
  if (ns > INT32_MAX || ns < -INT32_MAX) ns = ns < 0 ? -(kNanoPerSecond - 1) : kNanoPerSecond - 1;
  return xTime{static_cast<std::int32_t>(s), static_cast<std::int32_t>(ns)};
}

xTime xTimeNegate(xTime a) {
  // INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
  const std::int32_t s = a.s == INT32_MIN ? INT32_MAX : -a.s;
  const std::int32_t ns = a.ns == INT32_MIN ? INT32_MAX : -a.ns;
  return xTime{s, ns};
}

xTime xDurationMul(xTime d, SDL_Real x) {
  return fromSeconds((d.s + d.ns * 1e-9) * x, "Multiplication in sort Duration");
}

xTime xDurationDiv(xTime d, SDL_Real x) {
  // Division by zero needs no test here: the infinity or NaN it gives ends as the zero duration in
  // fromSeconds.
  return fromSeconds((d.s + d.ns * 1e-9) / x, "Division in sort Duration");
}

// The comparisons go part by part and so rely on the normalised form: 1 s with -500000000 ns would
// not equal 0 s with 500000000 ns.
bool xTimeLess(xTime a, xTime b) { return a.s < b.s || (a.s == b.s && a.ns < b.ns); }
bool xTimeLessEq(xTime a, xTime b) { return a.s < b.s || (a.s == b.s && a.ns <= b.ns); }
bool xTimeEqual(xTime a, xTime b) { return a.s == b.s && a.ns == b.ns; }

// The position is the code: entries 0 to 31 are characters 0 to 31, entry 32 is 127 and entries 33
// to 64 are 128 to 159.
const char *const xCharacterNames[xCharacterNameCount] = {
    "NUL",   "SOH",   "STX",   "ETX",   "EOT",   "ENQ",   "ACK",   "BEL",   "BS",    "HT",
    "LF",    "VT",    "FF",    "CR",    "SO",    "SI",    "DLE",   "DC1",   "DC2",   "DC3",
    "DC4",   "NAK",   "SYN",   "ETB",   "CAN",   "EM",    "SUB",   "ESC",   "IS4",   "IS3",
    "IS2",   "IS1",   "DEL",   "E_NUL", "E_SOH", "E_STX", "E_ETX", "E_EOT", "E_ENQ", "E_ACK",
    "E_BEL", "E_BS",  "E_HT",  "E_LF",  "E_VT",  "E_FF",  "E_CR",  "E_SO",  "E_SI",  "E_DLE",
    "E_DC1", "E_DC2", "E_DC3", "E_DC4", "E_NAK", "E_SYN", "E_ETB", "E_CAN", "E_EM",  "E_SUB",
    "E_ESC", "E_IS4", "E_IS3", "E_IS2", "E_IS1",
};

const char *xCharacterName(unsigned char c) {
  if (c <= 31) return xCharacterNames[c];
  if (c >= 127 && c <= 159) return xCharacterNames[c - 95];
  return nullptr;
}

std::int32_t xCharacterFromName(const char *name) {
  if (!name) return -1;
  // "E_BEL" is found at entry 40, which gives character 135.
  for (std::int32_t i = 0; i < xCharacterNameCount; ++i)
    if (std::strcmp(xCharacterNames[i], name) == 0) return xCharacterOfNameIndex(i);
  return -1;
}
