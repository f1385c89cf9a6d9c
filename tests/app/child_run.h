// Whole-program runs for the tests of memory exhaustion and of long runs:
// the real sdlsim as a child in a private directory, its standard input
// written through a pipe (more of it can follow what the child says), its
// standard output read line by line as it comes (a long run writes more
// than is worth keeping), standard error kept whole.  A limit of the
// child's address space can be set before it starts.  The run is bounded:
// a child still running at the time-out is killed and the run reported as
// not ended.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace childrun {

// Built with the address sanitizer: its reservations and bookkeeping make
// limits on address space and resident memory meaningless.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A private directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/sdlsim-run-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Run {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path dir;  // working directory
  std::string input;          // standard input
  // Standard input stays open after `input` until onLine gives more text.
  bool moreInputFollows = false;
  long addressLimitKb = 0;  // RLIMIT_AS of the child; 0: none
  int timeoutMs = 60000;
  // Called with every complete line of standard output (without its
  // newline) and the child's process id, and with the rest when the output
  // ends without a newline.  What it returns is written to standard input;
  // after a text that is not empty, standard input is closed.
  std::function<std::string(const std::string &line, pid_t child)> onLine;
};

struct Result {
  bool started = false;
  bool ended = false;      // ended on its own within the time-out
  bool signalled = false;  // a signal ended it
  int status = -1;         // exit status, or the signal's number
  double seconds = 0;      // wall-clock time of the run
  std::string error;       // standard error, whole
};

// The peak resident set of a running process (VmHWM), in KB; 0 when it
// cannot be read.  (The resource usage of an ended child is no measure:
// it also counts the pages of the parent that the child had before its
// exec.)
inline long peakRssKbOf(pid_t pid) {
  std::FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(status);
  return kb;
}

inline Result run(const Run &how) {
  Result result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0) return result;
  if (pipe(out) != 0 || pipe(err) != 0) {
    for (int fd : {in[0], in[1]}) close(fd);
    return result;
  }
  // A child that has ended makes a write fail, not end this process.
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(how.dir.c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (how.addressLimitKb > 0) {
      const rlimit limit{static_cast<rlim_t>(how.addressLimitKb) * 1024, static_cast<rlim_t>(how.addressLimitKb) * 1024};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(how.program.c_str()));
    for (const std::string &a : how.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(how.program.c_str(), argv.data());
    _exit(127);
  }
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0]}) close(fd);
    return result;
  }
  result.started = true;
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  const auto deadline = start + std::chrono::milliseconds(how.timeoutMs);
  std::string toWrite = how.input, pending;
  std::size_t written = 0;
  bool inOpen = true, closeWhenWritten = !how.moreInputFollows;
  bool outOpen = true, errOpen = true;
  auto take = [&](const std::string &line) {
    if (!how.onLine) return;
    const std::string more = how.onLine(line, pid);
    if (more.empty()) return;
    toWrite += more;
    closeWhenWritten = true;
  };
  char chunk[1 << 16];
  while (outOpen || errOpen) {
    if (inOpen && written == toWrite.size() && closeWhenWritten) {
      close(in[1]);
      inOpen = false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const bool wantWrite = inOpen && written < toWrite.size();
    pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                     {errOpen ? err[0] : -1, POLLIN, 0},
                     {wantWrite ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    if (fds[2].revents) {
      const ssize_t n = write(in[1], toWrite.data() + written, toWrite.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (errno != EAGAIN && errno != EINTR) {
        // The child reads no more: the rest is dropped.
        written = toWrite.size();
        closeWhenWritten = true;
      }
    }
    if (fds[0].revents) {
      const ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) {
        outOpen = false;
      } else {
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t from = 0, newline;
        while ((newline = pending.find('\n', from)) != std::string::npos) {
          take(pending.substr(from, newline - from));
          from = newline + 1;
        }
        pending.erase(0, from);
      }
    }
    if (fds[1].revents) {
      const ssize_t n = read(err[0], chunk, sizeof chunk);
      if (n <= 0)
        errOpen = false;
      else
        result.error.append(chunk, static_cast<std::size_t>(n));
    }
  }
  if (!pending.empty()) take(pending);
  for (int fd : {out[0], err[0]}) close(fd);
  if (inOpen) close(in[1]);

  // Both pipes closed: the child has ended or is about to; it is given the
  // rest of the time-out, then killed.
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (waited != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else {
    result.ended = true;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.signalled = WIFSIGNALED(status);
  result.status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

// The number of times `what` occurs in `text`.
inline long countOf(const std::string &text, const std::string &what) {
  long n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace childrun
