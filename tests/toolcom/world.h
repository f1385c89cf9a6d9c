// Test helpers of the tool world: a private runtime directory, the real
// router as a child process, runs of the scripted client, and raw channels
// that speak the wire forms directly.  Every wait is bounded.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "vedevevare/protocol/pmclient.h"
#include "vedevevare/protocol/pmwire.h"

namespace world {

constexpr int kWaitMs = 10000;  // bound of every wait for a process

// Reads from fd until `until` appears in *text or timeoutMs passes; false on
// time-out or end of stream before it appeared.
inline bool readUntil(int fd, std::string *text, const std::string &until, int timeoutMs) {
  const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
  while (text->find(until) == std::string::npos) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    if (left <= 0) return false;
    xWaitItem item{fd, xWaitRead, 0};
    if (xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
    if (n == 0 || n == -1) return false;
    if (n > 0) text->append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// A private runtime directory, made the process's VEDEVEVARE_DIR, and an
// environment without any router settings.
class RuntimeDir {
 public:
  RuntimeDir() {
    xPlatformMakeTempDir(&path_);
    xPlatformSetEnv("VEDEVEVARE_DIR", path_.c_str());
    for (const char *v : {"POSTPID", "qdrpostpid", "POSTHOST", "POSTPORT", "POSTDEBUG"})
      xPlatformSetEnv(v, nullptr);
  }
  ~RuntimeDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The real router, started with the given options; stopped with SIGTERM.
class RouterProcess {
 public:
  explicit RouterProcess(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {VEDEVEVARE_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = xPlatformSpawnPiped(argv, {}, &out_);
    if (pid_ > 0 && readUntil(out_, &output_, "\n", kWaitMs))
      std::sscanf(output_.c_str(), "vedevevare pid %d port %d", &routerPid_, &port_);
    output_.erase(0, output_.find('\n') + 1);
  }
  ~RouterProcess() { stop(); }
  bool started() const { return routerPid_ > 0 && port_ > 0; }
  std::int32_t pid() const { return routerPid_; }
  int port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }
  std::int64_t process() const { return pid_; }
  // Waits for text on the router's standard output (where the tools it
  // starts write too).
  bool awaitOutput(const std::string &text, int timeoutMs = kWaitMs) {
    return readUntil(out_, &output_, text, timeoutMs);
  }
  const std::string &output() const { return output_; }
  // Kills the router at once (SIGKILL): it says nothing to anyone and
  // leaves its window file behind.
  void kill() {
    if (pid_ <= 0) return;
    xPlatformSignalProcess(pid_, true);
    xPlatformWaitChild(pid_, kWaitMs, &exit_);
    xPlatformCloseFd(out_);
    pid_ = 0;
  }
  // Stops the router; its exit status, or -1 when it did not end in time.
  int stop() {
    if (pid_ <= 0) return exit_;
    xPlatformSignalProcess(pid_, false);
    if (!xPlatformWaitChild(pid_, kWaitMs, &exit_)) {
      xPlatformSignalProcess(pid_, true);
      xPlatformWaitChild(pid_, kWaitMs, &exit_);
      exit_ = -1;
    }
    xPlatformCloseFd(out_);
    pid_ = 0;
    return exit_;
  }

 private:
  std::int64_t pid_ = 0;
  int out_ = -1;
  std::int32_t routerPid_ = 0;
  int port_ = 0;
  int exit_ = -1;
  std::string output_;
};

// A run of the scripted client (or another program) to its end: exit status
// and standard output.
struct ToolRun {
  int status = -1;
  std::string output;
};

inline ToolRun runProgram(const std::vector<std::string> &argv,
                          const std::vector<std::string> &env = {}) {
  ToolRun run;
  int out = -1;
  const std::int64_t pid = xPlatformSpawnPiped(argv, env, &out);
  if (pid <= 0) return run;
  readUntil(out, &run.output, std::string(1, '\0'), kWaitMs);  // to the end of output
  if (!xPlatformWaitChild(pid, kWaitMs, &run.status)) {
    xPlatformSignalProcess(pid, true);
    xPlatformWaitChild(pid, kWaitMs, &run.status);
    run.status = -1;
  }
  xPlatformCloseFd(out);
  return run;
}

inline ToolRun runTool(const std::vector<std::string> &args,
                       const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {VDV_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, env);
}

// A run of a program whose standard error goes to the file errorFile
// (through the shell, since a spawned child shares the test's own).
inline ToolRun runWithErrors(const std::vector<std::string> &argv, const std::string &errorFile,
                             const std::vector<std::string> &env = {}) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                    errorFile};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return runProgram(shell, env);
}

// The contents of a file ("" when it cannot be read).
inline std::string fileText(const std::string &path) {
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

// A scripted client left running (for example one that waits), whose first
// output line is its pid.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv = {VDV_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = xPlatformSpawnPiped(argv, env, &out_);
  }
  ~ToolProcess() {
    if (pid_ > 0) {
      xPlatformSignalProcess(pid_, true);
      int status = 0;
      xPlatformWaitChild(pid_, kWaitMs, &status);
    }
    xPlatformCloseFd(out_);
  }
  // The pid it printed first ("pid" as its first action); 0 on time-out.
  std::int32_t toolPid() {
    int pid = 0;
    if (readUntil(out_, &output_, "\n", kWaitMs)) std::sscanf(output_.c_str(), "%d", &pid);
    return pid;
  }
  bool awaitOutput(const std::string &text) { return readUntil(out_, &output_, text, kWaitMs); }
  const std::string &output() const { return output_; }
  void kill() { xPlatformSignalProcess(pid_, true); }
  int finish() {
    int status = -1;
    if (pid_ > 0 && !xPlatformWaitChild(pid_, kWaitMs, &status)) status = -1;
    if (status != -1) pid_ = 0;
    return status;
  }

 private:
  std::int64_t pid_ = 0;
  int out_ = -1;
  std::string output_;
};

// The pid of the running tool of a type as the router lists it (the
// scripted client's "tools"); 0 if none.
inline std::int32_t listedTool(std::int32_t type, const std::vector<std::string> &env = {}) {
  const ToolRun run = runTool({"tools"}, env);
  const std::string suffix = " " + std::to_string(type) + "\n";
  const std::size_t at = run.output.find(suffix);
  if (run.status != 0 || at == std::string::npos) return 0;
  const std::size_t start = run.output.rfind('\n', at);
  return std::atoi(run.output.c_str() + (start == std::string::npos ? 0 : start + 1));
}

#ifdef SCRIPTED_TOOL_PATH
// A scripted tool (scripted_tool.cpp) started by the test.
class Scripted {
 public:
  explicit Scripted(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {SCRIPTED_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = xPlatformSpawnPiped(argv, {}, &out_);
  }
  ~Scripted() {
    kill();
    xPlatformCloseFd(out_);
  }
  std::string pid() const { return std::to_string(pid_); }
  bool awaitOutput(const std::string &text) { return readUntil(out_, &output_, text, kWaitMs); }
  const std::string &output() const { return output_; }
  // Kills the tool at once: it says nothing to the router.
  void kill() {
    if (pid_ <= 0) return;
    xPlatformSignalProcess(pid_, true);
    int status = 0;
    xPlatformWaitChild(pid_, kWaitMs, &status);
    pid_ = 0;
  }

 private:
  std::int64_t pid_ = 0;
  int out_ = -1;
  std::string output_;
};
#endif

#ifdef SDLSIM_PATH
// The real simulator, with its standard input and output on pipes.
class SimProcess {
 public:
  SimProcess(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    std::vector<std::string> argv = {SDLSIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = xPlatformSpawnPiped(argv, env, &out_, &in_);
  }
  ~SimProcess() {
    if (pid_ > 0) {
      xPlatformSignalProcess(pid_, true);
      int status = 0;
      xPlatformWaitChild(pid_, kWaitMs, &status);
    }
    xPlatformCloseFd(out_);
    xPlatformCloseFd(in_);
  }
  bool started() const { return pid_ > 0; }
  // The pid the simulator has as a tool (its process id).
  std::int32_t pid() const { return static_cast<std::int32_t>(pid_); }
  bool type(const std::string &line) { return xPlatformWriteAll(in_, line.data(), line.size()); }
  void closeInput() {
    xPlatformCloseFd(in_);
    in_ = -1;
  }
  // Waits for text to appear on its standard output.
  bool awaitOutput(const std::string &text, int timeoutMs = kWaitMs) {
    return readUntil(out_, &output_, text, timeoutMs);
  }
  const std::string &output() const { return output_; }
  // Forgets the output read so far.
  void clearOutput() { output_.clear(); }
  // Waits for the end of the process: its exit status, -1 on time-out.
  int finish() {
    int status = -1;
    if (pid_ > 0 && xPlatformWaitChild(pid_, kWaitMs, &status)) pid_ = 0;
    else status = -1;
    return status;
  }

 private:
  std::int64_t pid_ = 0;
  int out_ = -1;
  int in_ = -1;
  std::string output_;
};
#endif

// A channel that speaks the wire forms directly, for what a well-behaved
// client never sends.  Local channels are bound to a client window name.
class RawChannel {
 public:
  static RawChannel tcp(int port) {
    RawChannel c;
    xPlatformTcpConnect("127.0.0.1", port, 20, 100, &c.fd_);
    return c;
  }
  // The channel of an accepted connection (the router's side of it);
  // local: the window block form.
  static RawChannel adopt(int fd, bool local) {
    RawChannel c;
    c.fd_ = fd;
    c.local_ = local;
    c.in_.setForm(local);
    return c;
  }
  static RawChannel local(const std::string &dir, std::int32_t routerPid,
                          const std::string &ownTitle) {
    RawChannel c;
    c.local_ = true;
    c.in_.setForm(true);
    std::string routerPath, ownPath;
    xPlatformWindowPath(dir, pmRouterWindowClass, std::to_string(routerPid), &routerPath);
    xPlatformWindowPath(dir, pmClientWindowClass, ownTitle, &ownPath);
    c.fd_ = xPlatformWindowConnect(ownPath, routerPath);
    return c;
  }
  RawChannel(RawChannel &&o) noexcept : fd_(o.fd_), local_(o.local_), in_(std::move(o.in_)) {
    o.fd_ = -1;
  }
  ~RawChannel() { xPlatformCloseFd(fd_); }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool sendBytes(const std::string &bytes) {
    return xPlatformWriteAll(fd_, bytes.data(), bytes.size());
  }
  bool send(const pmWireMessage &m) {
    std::string bytes;
    if (local_) pmCopyDataEncode(1, m, &bytes);
    else pmFrameEncode(m, &bytes);
    return sendBytes(bytes);
  }
  // The next message (local: return values are passed over and every
  // WM_COPYDATA is answered with 1).
  bool receive(pmWireMessage *m, int timeoutMs = kWaitMs) {
    const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
    for (;;) {
      pmWindowRecord r;
      const pmDecode d = in_.next(&r);
      if (d == pmDecode::invalid) return false;
      if (d == pmDecode::complete) {
        if (r.kind == pmRecordReturn) continue;
        if (local_) {
          std::string ret;
          pmReturnEncode(1, &ret);
          sendBytes(ret);
        }
        *m = r.message;
        return true;
      }
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      if (left <= 0) return false;
      xWaitItem item{fd_, xWaitRead, 0};
      if (xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[65536];
      const long n = xPlatformReadSome(fd_, chunk, sizeof chunk);
      if (n == 0 || n == -1) return false;
      if (n > 0) in_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Exactly size bytes as they come, past the decoder (nothing may be held
  // in it); false on time-out or end of stream.
  bool receiveBytes(std::size_t size, std::string *bytes, int timeoutMs = kWaitMs) {
    if (in_.midItem()) return false;
    bytes->clear();
    return readUntilSize(size, bytes, timeoutMs);
  }
  // Whether the other side closed the channel within timeoutMs.
  bool closedByPeer(int timeoutMs = kWaitMs) {
    const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
    for (;;) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      if (left <= 0) return false;
      xWaitItem item{fd_, xWaitRead, 0};
      if (xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const long n = xPlatformReadSome(fd_, chunk, sizeof chunk);
      if (n == 0 || n == -1) return true;
    }
  }
  // Registers as a tool of `type`; the assigned pid, 0 on failure.
  std::int32_t registerAs(std::int32_t type) {
    const std::string text = std::to_string(type);
    if (!send(message(0, xMsgRegister, text))) return 0;
    pmWireMessage reply;
    if (!receive(&reply) || reply.number != xMsgRegisterReply) return 0;
    int status = -1, pid = 0;
    if (std::sscanf(reply.text.c_str(), "%d %d", &status, &pid) != 2 || status != 0) return 0;
    return send(message(0, xMsgRegistered, text)) ? pid : 0;
  }
  // A message with text (its NUL included).
  static pmWireMessage message(std::int32_t receiver, std::int32_t number,
                               const std::string &text) {
    pmWireMessage m;
    m.receiver = receiver;
    m.number = number;
    m.text.assign(text.c_str(), text.size() + 1);
    return m;
  }

 private:
  RawChannel() = default;
  bool readUntilSize(std::size_t size, std::string *bytes, int timeoutMs) {
    const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
    while (bytes->size() < size) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      xWaitItem item{fd_, xWaitRead, 0};
      if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const long n = xPlatformReadSome(fd_, chunk, std::min(sizeof chunk, size - bytes->size()));
      if (n == 0 || n == -1) return false;
      if (n > 0) bytes->append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd_ = -1;
  bool local_ = false;
  pmChannelInput in_;
};

}  // namespace world
