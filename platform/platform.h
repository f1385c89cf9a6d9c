// The only layer that talks to the operating system.  Everything above it
// uses these functions instead of OS headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Process id of this program.
std::int64_t xPlatformProcessId();

// Console output, buffered: flushed by xPlatformFlush (before every wait for
// input and at exit), not after every line.
void xPlatformWrite(const char *text, std::size_t length);
void xPlatformWriteText(const char *text);
void xPlatformFlush();

// Storage for a large pool that grows for the whole run: `size` bytes
// aligned to `size` (a power of two), which the system may back with large
// pages so that filling it costs few page faults.  Null when there is no
// room.  Never released.
void *xPlatformPoolStorage(std::size_t size);

// One line on standard error (the substitute of a message box).
void xPlatformMessageBox(const char *text);
// The same with a title: "<title>: <text>" (the text alone when the title
// is null or empty).  Needs no memory beyond the stack: it is what the
// program says when memory has run out.
void xPlatformMessageBoxTitled(const char *title, const char *text);

// The value of an environment variable, or null when it is not set.
const char *xPlatformGetEnv(const char *name);

// Ends the program after flushing the console (and giving the terminal
// back as it was, when the console was edited).
[[noreturn]] void xPlatformExit(int status);
// Ends the program at once, without running anything further in it: only
// the buffered output of the console and the open files is written out.
// For an end that cannot go through the ordinary one.
[[noreturn]] void xPlatformQuickExit(int status);

// While the console is edited, the text written after the last newline is
// held back: it is the prompt of the line being read, which the line
// editor draws itself.  Takes that text (empty when none is held).
std::string xPlatformTakeHeldPrompt();

// Signals.  SIGINT (Ctrl-C), SIGTERM and SIGHUP are caught and only noted;
// the program looks at the notes where it waits for input and while the
// simulation runs.  A wait for console input returns when one arrives.
// When three Ctrl-C in a row, or a second SIGTERM/SIGHUP, go unanswered,
// the signal's default action ends the program at once.
void xPlatformCatchSignals();
// Takes the note of a Ctrl-C: true once for each that was noted.
bool xPlatformTakeInterrupt();
// SIGTERM or SIGHUP was noted: the program is to end.
bool xPlatformTerminateRequested();
// Takes the note that the terminal changed its size (SIGWINCH, which
// interrupts no wait).
bool xPlatformTakeResize();

// Console input.  The console is read through one buffer so that a character
// taken by the interrupt-key poll can be given back to the command reader.
// Behaves the same with a terminal, a pipe or a file on standard input.
//
// Next byte of standard input; -1 at end of input; xConsoleSignal when a
// noted signal interrupted the wait for it.
inline constexpr int xConsoleSignal = -2;
int xPlatformConsoleGetChar();
// Gives one byte back; the next xPlatformConsoleGetChar returns it.
void xPlatformConsoleUngetChar(int c);
// Drops the console input received and not yet read: what this program
// holds and, for a terminal, what the terminal holds (after a Ctrl-C, the
// rest of a paste).  An end of input seen stays.
void xPlatformConsoleDiscardInput();
// Zero-time test: is a byte (or the end of input) waiting?  Input that is
// not yet read by this program is looked for at most every 10 ms.
bool xPlatformConsoleReady();
// A byte (or the end of input) is there now, asked of the system at once.
bool xPlatformConsoleHasInput();
// Waits until a byte (or the end of input) is there, or a signal is noted.
void xPlatformConsoleWait();
// Waits, after flushing the console output, until the console has input
// (when `console` is set; a byte or the end of input), the descriptor `other`
// (when >= 0) is readable or closed, or timeoutMs has passed (-1: no
// limit).  One wait on both, so that nothing is polled in a loop.  Returns
// which of them is ready (xInputConsole, xInputOther; both may be set), 0 on
// time-out or when a noted signal (see xPlatformCatchSignals) ended it.
inline constexpr unsigned xInputConsole = 1, xInputOther = 2;
unsigned xPlatformWaitInput(bool console, int other, int timeoutMs);

// Files (logs, include files).  A file is an opaque handle.  Every
// operation goes through the table xPlatformFiles, so that a test can
// replace one of them (a write or a close that fails); the wrappers below
// are what the program calls.
struct xPlatformFile;
enum class xFileMode : std::int32_t { Read, Write, Append };
struct xPlatformFileOps {
  // Null when the file cannot be opened.
  xPlatformFile *(*open)(const char *name, xFileMode mode);
  // False when not every byte was written.
  bool (*write)(xPlatformFile *file, const char *text, std::size_t length);
  bool (*flush)(xPlatformFile *file);
  // False when closing failed; the handle is gone either way.
  bool (*close)(xPlatformFile *file);
  // Next byte, or -1 at end of file.
  int (*getChar)(xPlatformFile *file);
  // Gives one byte back; the next getChar returns it.
  void (*ungetChar)(xPlatformFile *file, int c);
  // Reads the bytes of a line into `buffer`, at most `size`: up to a newline
  // (consumed, not stored) or the end of the file.  Gives the number stored;
  // `*end` is '\n' when a newline ended the line, -1 when the end of the
  // file did, 0 when the buffer filled first.  May be null: callers then
  // read with getChar.
  std::size_t (*getLine)(xPlatformFile *file, char *buffer, std::size_t size, int *end);
};
extern xPlatformFileOps xPlatformFiles;
// The operations of the operating system (what xPlatformFiles holds at
// start; a test puts them back with it).
const xPlatformFileOps &xPlatformSystemFiles();

// A text in memory opened for reading as a file (include files made by the
// program itself); the text must stay as it is until the file is closed.
// Null when it cannot be opened.
xPlatformFile *xPlatformMemoryFile(const char *text, std::size_t length);

// The console as a file handle ("stdout" given as a file name): writes go
// to the console output, closing it does nothing.
xPlatformFile *xPlatformConsoleFile();

inline xPlatformFile *xPlatformFileOpen(const char *name, xFileMode mode) { return xPlatformFiles.open(name, mode); }
inline bool xPlatformFileWrite(xPlatformFile *file, const char *text, std::size_t length) {
  return xPlatformFiles.write(file, text, length);
}
inline bool xPlatformFileFlush(xPlatformFile *file) { return xPlatformFiles.flush(file); }
inline bool xPlatformFileClose(xPlatformFile *file) { return xPlatformFiles.close(file); }
inline int xPlatformFileGetChar(xPlatformFile *file) { return xPlatformFiles.getChar(file); }
inline void xPlatformFileUngetChar(xPlatformFile *file, int c) { xPlatformFiles.ungetChar(file, c); }
// Standard input and standard output are both a terminal.
bool xPlatformConsoleIsTerminal();
