#include "platform/platform.h"

#include <unistd.h>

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
