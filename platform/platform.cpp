#include "platform/platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <ctime>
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

const char *xPlatformGetEnv(const char *name) { return std::getenv(name); }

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
  // The operating system is asked at most every 10 ms: the stop check runs
  // before every symbol, and a key press does not need a faster answer.
  static std::int64_t lastPoll = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  if (lastPoll != 0 && ms - lastPoll < 10) return false;
  lastPoll = ms;
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void xPlatformConsoleWait() {
  if (gConsole.pushedBack >= 0 || gConsole.begin != gConsole.end || gConsole.eof) return;
  xPlatformFlush();
  pollfd p{0, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

struct xPlatformFile {
  std::FILE *stream;
};

namespace {

xPlatformFile gConsoleFile{nullptr};  // the stream is stdout, taken when used

std::FILE *streamOf(xPlatformFile *file) { return file == &gConsoleFile ? stdout : file->stream; }

xPlatformFile *systemOpen(const char *name, xFileMode mode) {
  const char *how = mode == xFileMode::Read ? "r" : mode == xFileMode::Write ? "w" : "a";
  std::FILE *stream = std::fopen(name, how);
  if (!stream) return nullptr;
  // Logs are written a line at a time: a large buffer keeps that cheap.
  if (mode != xFileMode::Read) std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  return new xPlatformFile{stream};
}

bool systemWrite(xPlatformFile *file, const char *text, std::size_t length) {
  if (file == &gConsoleFile) {
    xPlatformWrite(text, length);
    return true;
  }
  return std::fwrite(text, 1, length, file->stream) == length;
}

bool systemFlush(xPlatformFile *file) {
  if (file == &gConsoleFile) {
    xPlatformFlush();
    return true;
  }
  return std::fflush(file->stream) == 0;
}

bool systemClose(xPlatformFile *file) {
  if (file == &gConsoleFile) return true;
  // A write that failed earlier (a flush before a wait for input) lost text
  // as surely as a failing close does.
  const bool writeFailed = std::ferror(file->stream) != 0;
  const bool closed = std::fclose(file->stream) == 0 && !writeFailed;
  delete file;
  return closed;
}

int systemGetChar(xPlatformFile *file) {
  const int c = getc_unlocked(streamOf(file));
  return c == EOF ? -1 : c;
}

void systemUngetChar(xPlatformFile *file, int c) {
  if (c >= 0) std::ungetc(c, streamOf(file));
}

constexpr xPlatformFileOps kSystemFiles{systemOpen, systemWrite, systemFlush, systemClose, systemGetChar,
                                        systemUngetChar};

}  // namespace

xPlatformFileOps xPlatformFiles = kSystemFiles;

const xPlatformFileOps &xPlatformSystemFiles() { return kSystemFiles; }

xPlatformFile *xPlatformConsoleFile() { return &gConsoleFile; }
