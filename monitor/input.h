// Command input of the monitor: the line buffer, include files with
// parameters, the lexer and the abbreviation rule for names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Kinds of tokens returned by xGetToken.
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
inline constexpr int xMaxIncludeDepth = 20;
inline constexpr int xMaxIncludeParameters = 99;

// Abbreviation rule: 0 no match, 1 abbreviation, 2 exact.  "-" and "_" are
// alike, letter case is ignored, every hyphen-separated part may be cut.
std::int32_t xNameMatch(const char *typed, const char *name);

// The lexer.  buffer must hold xTokenSize bytes.
std::int32_t xGetToken(char *buffer);
void xUngetToken(std::int32_t kind, const char *buffer);
void xSkipLine();
// True when the cursor is at the end of the current line.
bool xAtEndOfLine();
// Moves the cursor past the next ';' of the line or to its end.
void xSkipToNextCommand();
// The text from the cursor to the next ';' of the line or to its end; the
// cursor does not move.
std::string xRestOfCommand();

// The blank-delimited word at the cursor (after blanks and tabs), as typed;
// the cursor does not move.  xSkipWord moves past it.
void xPeekWord(char *buffer);
void xSkipWord();

// Reads the next input line into the line buffer (include file, pending
// tool-link command, console).
void xReadLine();

// Parsing of an internal string: the lexer reads from the text and reports
// end of input at its end; the previous line and cursor come back with End.
void xBeginInternalString(const char *text);
void xEndInternalString();
bool xParsingInternalString();

// Include files.
std::int32_t xIncludeDepth();
// Pushes an open file; parameters are set with xSetIncludeParameter.
void xPushInclude(std::FILE *file);
void xSetIncludeParameter(std::int32_t slot, const char *text);
void xCloseAllIncludes();

// Pending tool-link command (read before the console).
bool xCommandPending();
void xSetPendingCommand(const char *text);  // raw replacement, no checks
const char *xPendingCommandText();

// Resets the input state (start-up).
void xResetInput();
// Discards what remains of the current line and empties the buffer (the
// next token read comes from a new line).
void xClearLine();
