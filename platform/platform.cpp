#include "platform/platform.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/line_editor.h"

namespace {
// The prompt held back while the console is edited (see xPlatformWrite).
std::string gHeldPrompt;
// A prompt longer than this is written out but for its last characters: the
// editor shows only those (a listing that ends with ": " can be long).
constexpr std::size_t kMaxHeldPrompt = 200;
}  // namespace

std::int64_t xPlatformProcessId() { return static_cast<std::int64_t>(getpid()); }

namespace {
constexpr std::size_t kStreamBuffer = std::size_t{1} << 16;

// Writes it all with the system call, or as much as the system takes; what
// cannot be written (a closed pipe, a full disk) is dropped, as a stream
// would drop it.
void writeAll(int fd, const char *text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The console's output when it is not a terminal (a file or a pipe): kept
// in a buffer of the program's own and written with one system call when
// it is full or flushed, which costs a batch run far less than the stream
// calls per text.  A file takes large blocks; a pipe keeps the block size
// the stream would use, so that whoever reads it sees text no later than
// before.  A terminal is written through the stream (line by line, and the
// line editor shares it).
struct ConsoleBuffer {
  bool active = false;
  std::size_t capacity = 0;
  std::size_t used = 0;
  char data[kStreamBuffer];

  ConsoleBuffer() {
    struct stat st {};
    if (isatty(STDOUT_FILENO) == 1 || fstat(STDOUT_FILENO, &st) != 0) return;
    const auto block = static_cast<std::size_t>(st.st_blksize > 0 ? st.st_blksize : 4096);
    capacity = S_ISREG(st.st_mode) ? sizeof data : std::min(block, sizeof data);
    active = true;
    std::atexit([] { xPlatformFlush(); });
  }

  void put(const char *text, std::size_t length) {
    if (length > capacity - used) {
      flush();
      if (length >= capacity) {
        writeAll(STDOUT_FILENO, text, length);
        return;
      }
    }
    std::memcpy(data + used, text, length);
    used += length;
  }

  void flush() {
    const std::size_t n = used;
    used = 0;
    writeAll(STDOUT_FILENO, data, n);
  }
} gConsoleBuffer;
}  // namespace

// The simulator writes its streams from one thread only: the writes take
// no stream lock.
void xPlatformWrite(const char *text, std::size_t length) {
  if (!xLineEditorActive()) {
    if (gConsoleBuffer.active) gConsoleBuffer.put(text, length);
    else fwrite_unlocked(text, 1, length, stdout);
    return;
  }
  const char *newline = static_cast<const char *>(memrchr(text, '\n', length));
  if (newline) {
    fwrite_unlocked(gHeldPrompt.data(), 1, gHeldPrompt.size(), stdout);
    gHeldPrompt.clear();
    const std::size_t through = static_cast<std::size_t>(newline - text) + 1;
    fwrite_unlocked(text, 1, through, stdout);
    text += through;
    length -= through;
  }
  gHeldPrompt.append(text, length);
  if (gHeldPrompt.size() > kMaxHeldPrompt) {
    const std::size_t out = gHeldPrompt.size() - kMaxHeldPrompt;
    fwrite_unlocked(gHeldPrompt.data(), 1, out, stdout);
    gHeldPrompt.erase(0, out);
  }
}

std::string xPlatformTakeHeldPrompt() {
  std::string prompt;
  prompt.swap(gHeldPrompt);
  return prompt;
}

void xPlatformWriteText(const char *text) {
  if (text) xPlatformWrite(text, std::strlen(text));
}

// The held prompt stays held through a flush: the line editor takes it
// when it reads.  Anything else that waits or ends writes it out first.
void xPlatformFlush() {
  if (gConsoleBuffer.active) gConsoleBuffer.flush();
  std::fflush(stdout);
}

namespace {
void releaseHeldPrompt() {
  if (gHeldPrompt.empty()) return;
  fwrite_unlocked(gHeldPrompt.data(), 1, gHeldPrompt.size(), stdout);
  gHeldPrompt.clear();
}
}  // namespace

void xPlatformMessageBox(const char *text) {
  releaseHeldPrompt();
  xPlatformFlush();
  std::fprintf(stderr, "%s\n", text);
}

void xPlatformMessageBoxTitled(const char *title, const char *text) {
  releaseHeldPrompt();
  xPlatformFlush();
  // Written piece by piece with the system call: stdio or a heap-built
  // line could need memory that is not there.
  auto put = [](const char *piece) { writeAll(STDERR_FILENO, piece, std::strlen(piece)); };
  if (title && *title) {
    put(title);
    put(": ");
  }
  put(text);
  put("\n");
}

const char *xPlatformGetEnv(const char *name) { return std::getenv(name); }

void xPlatformExit(int status) {
  releaseHeldPrompt();
  xPlatformFlush();
  xLineEditorClose();
  std::exit(status);
}

void xPlatformQuickExit(int status) {
  xPlatformFlush();
  std::fflush(nullptr);
  _exit(status);
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

namespace {
volatile std::sig_atomic_t gInterrupts = 0;  // Ctrl-C noted and not taken
volatile std::sig_atomic_t gTerminate = 0;
volatile std::sig_atomic_t gResized = 0;  // the terminal changed its size

void noteSignal(int signal) {
  if (signal == SIGWINCH) {
    gResized = 1;
    return;
  }
  if (signal == SIGINT) {
    if (gInterrupts >= 2) {
      std::signal(SIGINT, SIG_DFL);
      std::raise(SIGINT);
      return;
    }
    gInterrupts = gInterrupts + 1;
    return;
  }
  if (gTerminate) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  gTerminate = 1;
}

bool signalNoted() { return gInterrupts > 0 || gTerminate; }
}  // namespace

void xPlatformCatchSignals() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  // Writes to the terminal are restarted (no output is lost to a Ctrl-C);
  // a wait for input (poll) returns all the same.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(signal, &action, nullptr);
}

bool xPlatformTakeResize() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

bool xPlatformTakeInterrupt() {
  if (gInterrupts == 0) return false;
  gInterrupts = 0;
  return true;
}

bool xPlatformTerminateRequested() { return gTerminate != 0; }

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
    if (n < 0 && errno == EINTR && signalNoted()) return false;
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
    // The wait, not the read, is where a signal ends the waiting.
    xPlatformConsoleWait();
    if (signalNoted() && !xPlatformConsoleHasInput()) return xConsoleSignal;
    if (!fillConsole()) return gConsole.eof ? -1 : xConsoleSignal;
  }
  return gConsole.buffer[gConsole.begin++];
}

void xPlatformConsoleUngetChar(int c) {
  if (c >= 0) gConsole.pushedBack = c & 0xff;
}

void xPlatformConsoleDiscardInput() {
  gConsole.begin = gConsole.end = 0;
  gConsole.pushedBack = -1;
  if (isatty(0) == 1) tcflush(0, TCIFLUSH);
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

bool xPlatformConsoleHasInput() {
  if (gConsole.pushedBack >= 0 || gConsole.begin != gConsole.end || gConsole.eof) return true;
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void xPlatformConsoleWait() { xPlatformWaitInput(true, -1, -1); }

unsigned xPlatformWaitInput(bool console, int other, int timeoutMs) {
  // The prompt of a line to be edited is shown while the console is awaited.
  if (console) releaseHeldPrompt();
  xPlatformFlush();
  const bool consoleHeld = gConsole.pushedBack >= 0 || gConsole.begin != gConsole.end || gConsole.eof;
  if (console && consoleHeld) return xInputConsole;
  if (signalNoted()) return 0;
  pollfd p[2] = {{console ? 0 : -1, POLLIN, 0}, {other, POLLIN, 0}};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const std::int64_t passed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      wait = passed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - passed);
    }
    const int n = poll(p, 2, wait);
    if (n == 0) return 0;
    if (n > 0) break;
    if (errno != EINTR) return console ? xInputConsole : xInputOther;  // let the reader see the failure
    if (signalNoted()) return 0;
  }
  unsigned ready = 0;
  if (p[0].revents) ready |= xInputConsole;
  if (p[1].revents) ready |= xInputOther;
  return ready;
}

bool xPlatformConsoleIsTerminal() {
  static const bool terminal = isatty(0) == 1 && isatty(1) == 1;
  return terminal;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

struct xPlatformFile {
  explicit xPlatformFile(std::FILE *s) : stream(s) {}
  std::FILE *stream;
  // The stream's buffer, larger than its own (the stream is closed before
  // the buffer goes).
  std::unique_ptr<char[]> buffer;
};

namespace {

xPlatformFile gConsoleFile{nullptr};  // the stream is stdout, taken when used

std::FILE *streamOf(xPlatformFile *file) { return file == &gConsoleFile ? stdout : file->stream; }

xPlatformFile *systemOpen(const char *name, xFileMode mode) {
  const char *how = mode == xFileMode::Read ? "r" : mode == xFileMode::Write ? "w" : "a";
  std::FILE *stream = std::fopen(name, how);
  if (!stream) return nullptr;
  // Logs are written a line at a time and include files read a line at a
  // time: a large buffer keeps the calls to the system few.
  auto *file = new xPlatformFile{stream};
  file->buffer.reset(new char[kStreamBuffer]);
  std::setvbuf(stream, file->buffer.get(), _IOFBF, kStreamBuffer);
  return file;
}

}  // namespace

xPlatformFile *xPlatformMemoryFile(const char *text, std::size_t length) {
  if (!text || length == 0) return nullptr;
  std::FILE *stream = fmemopen(const_cast<char *>(text), length, "r");
  return stream ? new xPlatformFile{stream} : nullptr;
}

namespace {

bool systemWrite(xPlatformFile *file, const char *text, std::size_t length) {
  if (file == &gConsoleFile) {
    xPlatformWrite(text, length);
    return true;
  }
  return fwrite_unlocked(text, 1, length, file->stream) == length;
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

// Reads at most `size` bytes of a line straight from the stream's buffer:
// the cost is linear in the line and no more than `size` bytes of it are
// held, however long the line is (a file of NUL bytes without a newline,
// or a device that never ends).  A newline right after a full buffer still
// ends the line.
std::size_t systemGetLine(xPlatformFile *file, char *buffer, std::size_t size, int *end) {
  std::FILE *stream = streamOf(file);
  std::size_t n = 0;
  while (n < size) {
#if defined(__GLIBC__)
    // What the stream holds is taken a run at a time, up to the newline,
    // moving the stream's read position as getc_unlocked does.  An empty
    // buffer is refilled by the character read below.
    const char *held = stream->_IO_read_ptr;
    if (held < stream->_IO_read_end) {
      const std::size_t take = std::min(static_cast<std::size_t>(stream->_IO_read_end - held), size - n);
      const auto *newline = static_cast<const char *>(std::memchr(held, '\n', take));
      const std::size_t k = newline ? static_cast<std::size_t>(newline - held) : take;
      std::memcpy(buffer + n, held, k);
      n += k;
      stream->_IO_read_ptr += k;
      if (newline) {
        ++stream->_IO_read_ptr;
        *end = '\n';
        return n;
      }
      continue;
    }
#endif
    const int c = getc_unlocked(stream);
    if (c == EOF) {
      *end = -1;
      return n;
    }
    if (c == '\n') {
      *end = '\n';
      return n;
    }
    buffer[n++] = static_cast<char>(c);
  }
  const int c = getc_unlocked(stream);
  if (c == '\n') {
    *end = '\n';
  } else if (c == EOF) {
    *end = -1;
  } else {
    std::ungetc(c, stream);
    *end = 0;
  }
  return n;
}

constexpr xPlatformFileOps kSystemFiles{systemOpen,    systemWrite,     systemFlush,  systemClose,
                                        systemGetChar, systemUngetChar, systemGetLine};

}  // namespace

xPlatformFileOps xPlatformFiles = kSystemFiles;

const xPlatformFileOps &xPlatformSystemFiles() { return kSystemFiles; }

xPlatformFile *xPlatformConsoleFile() { return &gConsoleFile; }

void *xPlatformPoolStorage(std::size_t size) {
  void *p = std::aligned_alloc(size, size);
  if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
  // A hint only: without large pages the storage works the same.
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (size >= kLargePage) madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}
