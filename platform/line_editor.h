// The editing console: line editing, a history kept across runs and TAB
// completion, when standard input and standard output are a terminal and
// the program was built with the line-editing library.  Otherwise nothing
// here is active and the console is read byte by byte as from a pipe.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What TAB does to the line: the text from wordStart to the cursor is
// replaced by `replacement` (when `replace`), and `listing` (when not
// empty) is shown below the line.
struct xCompletion {
  std::size_t wordStart = 0;
  bool replace = false;
  std::string replacement;
  std::vector<std::string> listing;
};
// Computes the completion of the line up to the cursor.
using xCompleter = xCompletion (*)(const std::string &beforeCursor);
// Waits until console input is there or a signal arrived (true), or until
// the line being typed must be left for a while (false): the monitor's one
// wait for the console, which also serves the tool link, and a command
// from a tool runs before the line is typed on.
using xConsoleWaiter = bool (*)();

// True when the console is edited: decided once, at the first use.
bool xLineEditorActive();

// Opens the editor (once; later calls change nothing): the history is read
// from the user's data directory.
void xLineEditorOpen(xConsoleWaiter wait, xCompleter complete);

enum class xEditedLine { Line, EndOfInput, Terminate, Left };
// Reads one line with editing; the prompt is the text written to the
// console since its last newline.  Ctrl-C empties the line being typed and
// starts it again.  The line holds at most xEditedLineLimit characters;
// more typed or pasted are dropped.  A non-empty line goes into the history, which is saved
// at once, unless it is longer than xHistoryLineLimit bytes (a paste, not
// worth recalling).  The line is returned without its newline.
//
// Left: the wait said the line must be left; the cursor is put on a new
// line and the text typed so far is kept.  The next read starts with that
// text, after the prompt written meanwhile (or the same prompt again when
// none was).
xEditedLine xLineEditorRead(std::string &line);

// Gives the terminal back as it was (program end).
void xLineEditorClose();

// The history file: $XDG_DATA_HOME/sdlsim/history, else
// $HOME/.local/share/sdlsim/history ("" when neither is set).
std::string xHistoryFilePath();
inline constexpr int xHistoryLimit = 1000;                // lines kept
inline constexpr std::size_t xHistoryLineLimit = 4096;   // bytes of a line kept
inline constexpr std::size_t xEditedLineLimit = 10000;   // characters a line holds
