// Operators of Integer, Natural, Real and Time/Duration that are library
// functions, and the names of the non-printing characters.
//
// Failures are reported through the operator-error report and yield the
// operator's fallback value; the calling transition goes on.
#pragma once
#include <cstdint>

#include "kernel/time.h"
#include "predefined/sorts.h"

SDL_Real xRealDiv(SDL_Real a, SDL_Real b);
// Truncation toward zero.  Values that do not fit an Integer (at or above
// the largest Integer, below the smallest, NaN) report "Integer overflow."
// and yield 0.
SDL_Integer xRealFix(SDL_Real x);
// Truncating division; the smallest Integer divided by -1 reports
// "Integer overflow." and yields 0.
SDL_Integer xIntegerDiv(SDL_Integer a, SDL_Integer b);
// Remainder with the sign of a; by -1 it is 0 for every a.
SDL_Integer xIntegerRem(SDL_Integer a, SDL_Integer b);
// Result in 0 .. |b|-1 whatever the signs.
SDL_Integer xIntegerMod(SDL_Integer a, SDL_Integer b);

// The Natural checks used by generated code: report a negative value (as an
// assignment-range or array-index error) and return it unchanged.
SDL_Integer xNaturalAssignCheck(SDL_Integer value);
SDL_Integer xNaturalIndexCheck(SDL_Integer value);

// Time and Duration.  Sums that leave the representable range saturate at
// the latest time (xMaxTime) or the earliest one.
xTime xTimeAdd(xTime a, xTime b);
xTime xTimeNegate(xTime a);
// Duration times / divided by a Real.  A result of 2147483647 seconds or
// more is the zero duration (silently); a result below the smallest second
// (or NaN) reports the operator error and is the zero duration too.
xTime xDurationMul(xTime d, SDL_Real x);
xTime xDurationDiv(xTime d, SDL_Real x);
bool xTimeLess(xTime a, xTime b);
bool xTimeLessEq(xTime a, xTime b);
bool xTimeEqual(xTime a, xTime b);

// Names of the non-printing characters: 0-31, DEL (127), 128-159.
inline constexpr std::int32_t xCharacterNameCount = 65;
extern const char *const xCharacterNames[xCharacterNameCount];
// The character that table entry i names.
inline constexpr std::int32_t xCharacterOfNameIndex(std::int32_t i) { return i <= 31 ? i : i + 95; }
// Name of a character, or null when it has none (32-126, 160-255).
const char *xCharacterName(unsigned char c);
// Character with the given name (exact spelling), or -1.
std::int32_t xCharacterFromName(const char *name);
