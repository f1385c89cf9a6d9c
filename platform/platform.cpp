#include "platform/platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::int64_t xPlatformProcessId() { return static_cast<std::int64_t>(getpid()); }

void xPlatformWrite(const char *text, std::size_t length) { std::fwrite(text, 1, length, stdout); }

void xPlatformWriteText(const char *text) {
  if (text) xPlatformWrite(text, std::strlen(text));
}

void xPlatformFlush() { std::fflush(stdout); }

void xPlatformMessageBox(const char *text) {
  xPlatformFlush();
  std::fprintf(stderr, "%s\n", text);
}

void xPlatformExit(int status) {
  xPlatformFlush();
  std::exit(status);
}

namespace {
struct ConsoleInput {
  unsigned char buffer[65536];
  std::size_t begin = 0, end = 0;
  bool eof = false;
  int pushedBack = -1;
} gConsole;

bool fillConsole() {
  if (gConsole.eof) return false;
  for (;;) {
    ssize_t n = read(0, gConsole.buffer, sizeof gConsole.buffer);
    if (n > 0) {
      gConsole.begin = 0;
      gConsole.end = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0 || errno != EINTR) {
      gConsole.eof = true;
      return false;
    }
  }
}
}  // namespace

int xPlatformConsoleGetChar() {
  if (gConsole.pushedBack >= 0) {
    int c = gConsole.pushedBack;
    gConsole.pushedBack = -1;
    return c;
  }
  if (gConsole.begin == gConsole.end) {
    xPlatformFlush();
    if (!fillConsole()) return -1;
  }
  return gConsole.buffer[gConsole.begin++];
}

void xPlatformConsoleUngetChar(int c) {
  if (c >= 0) gConsole.pushedBack = c & 0xff;
}

bool xPlatformConsoleReady() {
  if (gConsole.pushedBack >= 0 || gConsole.begin != gConsole.end || gConsole.eof) return true;
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}
