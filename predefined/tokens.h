// Token kinds and buffer sizes of the monitor's command lexer.  They live
// here, below the monitor, because the value reader reads its values as
// tokens of this lexer (through the input functions the monitor installs).
#pragma once
#include <cstdint>

// Kinds of tokens returned by the lexer (xGetToken).
enum xTokenKind : std::int32_t {
  xxId = 0,
  xxString = 1,        // text in single quotes (quotes included)
  xxASN1String = 2,    // text in double quotes
  xxSlash = 3,
  xxColon = 4,
  xxMinus = 5,
  xxPlus = 6,
  xxStar = 7,
  xxComma = 8,
  xxSemicolon = 9,
  xxArrowHead = 10,    // ^
  xxLPar = 11,
  xxRPar = 12,
  xxLParDot = 13,      // (.
  xxRParDot = 14,      // .)
  xxLParColon = 15,    // (:
  xxRParColon = 16,    // :)
  xxDot = 17,
  xxLBracket = 18,
  xxRBracket = 19,
  xxLCurlyBracket = 20,
  xxRCurlyBracket = 21,
  xxAt = 22,
  xx2LessThan = 23,    // <<
  xx2GreaterThan = 24, // >>
  xxLessThan = 25,
  xxLessEqual = 26,
  xxGreaterThan = 27,
  xxGreaterEqual = 28,
  xxEqual = 29,
  xxNotEqual = 30,     // /=
  xxQuestionMark = 31,
  xx2QuestionMark = 32,
  xxExclMark = 33,
  xxArrow = 34,        // ->
  xxStarArrow = 35,    // *>
  xxSystem = 36,
  xxPackage = 37,
  xxBlock = 38,
  xxProcess = 39,
  xxService = 40,
  xxProcedure = 41,
  xxOperator = 42,
  xxSubstructure = 43,
  xxChannel = 44,
  xxSignalroute = 45,
  xxType = 46,
  xxNull = 47,
  xxEnv = 48,
  xxSelf = 49,
  xxParent = 50,
  xxOffspring = 51,
  xxSender = 52,
  xxEoln = 53,
  xxEoF = 54,
  xxErrorToken = 55,
};

// Size of the line buffer and of every token buffer: a line holds at most
// 9,999 characters, its newline and a terminating zero.
inline constexpr int xLineSize = 10000;
inline constexpr int xTokenSize = xLineSize + 2;
