// Command input of the monitor: the line buffer, include files with
// parameters, the lexer and the abbreviation rule for names.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "predefined/tokens.h"

inline constexpr int xMaxIncludeDepth = 20;
inline constexpr int xMaxIncludeParameters = 99;

// Abbreviation rule: "-" and "_" are alike, letter case is ignored, every
// hyphen-separated part may be cut.
enum xNameMatchResult : std::int32_t { xNoMatch = 0, xAbbreviationMatch = 1, xExactMatch = 2 };
xNameMatchResult xNameMatch(const char *typed, const char *name);

// The lexer.  buffer must hold xTokenSize bytes.
std::int32_t xGetToken(char *buffer);
void xUngetToken(std::int32_t kind, const char *buffer);
// Reads the next token and keeps it when it is of one of the kinds;
// otherwise gives it back.  True when kept.
bool xSkipToken(std::initializer_list<std::int32_t> kinds);
void xSkipLine();
// True when the cursor is at the end of the current line.
bool xAtEndOfLine();
// Moves the cursor past the next ';' of the line or to its end.
void xSkipToNextCommand();
// The text from the cursor to the next ';' of the line or to its end; the
// cursor does not move.
std::string xRestOfCommand();

// Character-level reading for answers that are not tokens (symbol
// references, breakpoint commands): the text from the cursor to the end of
// the buffer, and a move of the cursor over n of its characters.
const char *xCursorText();
void xAdvanceCursor(std::size_t n);
// A token read by the caller itself from the text at the cursor: it starts
// `start` characters on, and the cursor moves on `n` characters, as reading
// it with xGetToken (and the blanks after it) would have moved them.
void xTakeToken(std::size_t start, std::size_t n);
// Replaces the line buffer by the text (a complete line ending in a
// newline) and points the cursor at its start: the next command read is
// the text's.
void xSetCommandLine(const char *text);

// Capture of the input a command reads: from the start of the token read
// last (the command's name) to where the cursor stands when the capture
// ends, with every line read in between (answers to the command's
// questions).  The history keeps it to run the command again.  The text
// given by the end stays until the next capture begins.
void xBeginInputCapture();
std::string_view xEndInputCapture();

// The line buffer and cursor, kept aside while the history runs commands
// again from their captured text, and given back afterwards.
struct xSavedLine {
  std::string text;
  std::size_t cursor = 0, tokenStart = 0, unterminatedAt = 0;
};
xSavedLine xSaveLine();
void xRestoreLine(const xSavedLine &saved);

// The blank-delimited word at the cursor (after blanks and tabs), as typed;
// the cursor does not move.  xSkipWord moves past it.
void xPeekWord(char *buffer);
void xSkipWord();

// Reads the next input line into the line buffer (include file, pending
// tool-link command, console).
void xReadLine();
// The monitor's waits for input.  While connected they serve the tool link
// in the same wait on the console and the link, so messages are answered
// at once and an idle monitor uses no processor time.
//
// Before a console line is read: returns when the line can be read or a
// command from a tool is pending.  With the UI tool attached, commands come
// from the UI only.  While lines are edited the editor waits instead
// (through xWaitForConsole), and a command from a tool runs before the
// line being typed, which is then typed on.
void xWaitForInput();
// The line editor's wait: true when console input is there or a signal is
// noted; false when the line being typed is to be left for a while (a
// command from a tool is pending, or the link was lost and says so).
bool xWaitForConsole();
// One wait on the console and, while connected, the tool link, whose
// messages are then handled (false).  True when the console has input or a
// signal was noted.  With the UI tool attached the console is not looked at.
bool xWaitConsoleOrLink();

// Parsing of an internal string: the lexer reads from the text and reports
// end of input at its end; the previous line and cursor come back with End.
void xBeginInternalString(const char *text);
void xEndInternalString();
bool xParsingInternalString();

// Include files.
std::int32_t xIncludeDepth();
// Pushes an open file; parameters are set with xSetIncludeParameter.  The
// name is the one that messages about the file's lines give.
void xPushInclude(xPlatformFile *file, const char *name = "");
// The number of the line read last from the innermost include file (0 when
// none is open).
std::int32_t xIncludeLineNumber();
void xSetIncludeParameter(std::int32_t slot, const char *text);
void xCloseAllIncludes();
// Closes the include files opened above the depth.
void xCloseIncludesAbove(std::int32_t depth);

// Pending tool-link command (read before the console).
bool xCommandPending();
void xSetPendingCommand(const char *text);  // raw replacement, no checks
// Keeps the start of a command line that is not pending yet (its end is to
// come); xPendingCommandText gives it, xCommandPending stays false.
void xHoldCommandPiece(const char *text);
const char *xPendingCommandText();

// Resets the input state (start-up).
void xResetInput();
// Discards what remains of the current line and empties the buffer (the
// next token read comes from a new line).
void xClearLine();
