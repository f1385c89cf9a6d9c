// The only layer that talks to the operating system.  Everything above it
// uses these functions instead of OS headers.
#pragma once
#include <cstddef>
#include <cstdint>

// Process id of this program.
std::int64_t xPlatformProcessId();

// Console output, buffered: flushed by xPlatformFlush (before every wait for
// input and at exit), not after every line.
void xPlatformWrite(const char *text, std::size_t length);
void xPlatformWriteText(const char *text);
void xPlatformFlush();

// One line on standard error (the substitute of a message box).
void xPlatformMessageBox(const char *text);

// The value of an environment variable, or null when it is not set.
const char *xPlatformGetEnv(const char *name);

// Ends the program after flushing the console.
[[noreturn]] void xPlatformExit(int status);

// Console input.  The console is read through one buffer so that a character
// taken by the interrupt-key poll can be given back to the command reader.
// Behaves the same with a terminal, a pipe or a file on standard input.
//
// Next byte of standard input, or -1 at end of input.
int xPlatformConsoleGetChar();
// Gives one byte back; the next xPlatformConsoleGetChar returns it.
void xPlatformConsoleUngetChar(int c);
// Zero-time test: is a byte (or the end of input) waiting?  Input that is
// not yet read by this program is looked for at most every 10 ms.
bool xPlatformConsoleReady();
// Waits until a byte (or the end of input) is there.
void xPlatformConsoleWait();
