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

// Ends the program after flushing the console.
[[noreturn]] void xPlatformExit(int status);
