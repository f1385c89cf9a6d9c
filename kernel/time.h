// Simulated time: a point in time or a duration, as whole seconds and
// nanoseconds.  A normalised value has nanoseconds in 0 .. 999 999 999 for
// non-negative values; both parts carry the same sign.
#pragma once
#include <cstdint>

struct xTime {
  std::int32_t s;   // seconds
  std::int32_t ns;  // nanoseconds
};

inline constexpr xTime xTimeMake(std::int32_t s, std::int32_t ns) { return xTime{s, ns}; }
inline constexpr bool xTimeLT(xTime a, xTime b) { return a.s < b.s || (a.s == b.s && a.ns < b.ns); }
inline constexpr bool xTimeLE(xTime a, xTime b) { return a.s < b.s || (a.s == b.s && a.ns <= b.ns); }
inline constexpr bool xTimeEQ(xTime a, xTime b) { return a.s == b.s && a.ns == b.ns; }

// Stands for "no time at all": the time of the timer-queue head and the
// default Proceed-Until target.
inline constexpr xTime xMaxTime{2147483647, 0};
