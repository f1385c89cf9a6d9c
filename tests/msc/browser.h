// Headless Chromium driven through its debugging protocol on a channel of
// its own (descriptors 3 and 4, JSON messages ended by NUL), for tests that
// read what a page shows.  A private profile directory; the browser may
// resolve no name and reach nothing but the loopback address; every wait is
// bounded.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/platform.h"

namespace browser {

// The text of a JSON string that starts at text[at] (its opening quote);
// escapes undone.  Empty when there is none.
inline std::string jsonString(const std::string &text, std::size_t at) {
  std::string value;
  if (at >= text.size() || text[at] != '"') return value;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return value;
    if (c != '\\' || i + 1 >= text.size()) {
      value += c;
      continue;
    }
    c = text[++i];
    switch (c) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case 'u':
        if (i + 4 < text.size()) {
          const unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
          i += 4;
          if (code < 0x80) value += static_cast<char>(code);
          else value += '?';
        }
        break;
      default: value += c;
    }
  }
  return value;
}

// The string value of the first `"key":"..."` in a message.
inline std::string field(const std::string &message, const std::string &key) {
  const std::string tag = "\"" + key + "\":";
  const std::size_t at = message.find(tag);
  return at == std::string::npos ? std::string() : jsonString(message, at + tag.size());
}

class Chromium {
 public:
  static constexpr int kWaitMs = 30000;

  Chromium(const std::string &program, const std::string &profileDir) {
    std::vector<std::string> argv = {program,
                                     "--headless",
                                     // Its sandbox refuses to run for the
                                     // super-user (as CI runs); the only page
                                     // it opens is the viewer's own.
                                     "--no-sandbox",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profileDir,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--no-pings",
                                     "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                     "--window-size=1000,800",
                                     "about:blank"};
    pid_ = xPlatformSpawnWithChannel(argv, {}, &fd_);
  }
  ~Chromium() { close(); }
  bool started() const { return pid_ > 0; }

  // Sends a command (to the page's session once one is open) and waits for
  // its answer; empty on time-out or failure.
  std::string call(const std::string &method, const std::string &params, bool toPage = true) {
    const int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
    if (toPage && !session_.empty()) message += ",\"sessionId\":\"" + session_ + "\"";
    message += "}";
    message += '\0';
    if (fd_ < 0 || !xPlatformWriteAll(fd_, message.data(), message.size())) return {};
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    for (;;) {
      for (std::size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
        std::string reply = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (reply.rfind(prefix, 0) == 0) return reply;
      }
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      xWaitItem item{fd_, xWaitRead, 0};
      if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[65536];
      const long n = xPlatformReadSome(fd_, chunk, sizeof chunk);
      if (n == 0 || n == -1) return {};
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Opens a page and attaches to it; false on failure.
  bool open(const std::string &url) {
    const std::string target = field(call("Target.createTarget", "{\"url\":\"" + url + "\"}", false), "targetId");
    if (target.empty()) return false;
    session_ = field(call("Target.attachToTarget", "{\"targetId\":\"" + target + "\",\"flatten\":true}", false),
                     "sessionId");
    return !session_.empty();
  }

  // The value of a script expression in the page, as a string ("" on failure).
  std::string evaluate(const std::string &expression) {
    std::string quoted = "\"";
    for (char c : "String(" + expression + ")") {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
    const std::string reply = call("Runtime.evaluate", "{\"expression\":" + quoted + ",\"returnByValue\":true}");
    if (reply.find("\"exceptionDetails\"") != std::string::npos) return {};
    return field(reply, "value");
  }

  // Evaluates until the expression gives `wanted` or timeoutMs passes; the
  // last value.
  std::string waitFor(const std::string &expression, const std::string &wanted, int timeoutMs = kWaitMs) {
    const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
    std::string value;
    while ((value = evaluate(expression)) != wanted && xPlatformMonotonicMs() < deadline) xPlatformSleepMs(50);
    return value;
  }

  // Asks the browser to end, and makes sure it has.
  void close() {
    if (pid_ <= 0) return;
    call("Browser.close", "{}", false);
    int status = 0;
    if (!xPlatformWaitChild(pid_, 10000, &status)) {
      xPlatformSignalProcess(pid_, true);
      xPlatformWaitChild(pid_, 10000, &status);
    }
    xPlatformCloseFd(fd_);
    fd_ = -1;
    pid_ = 0;
  }

 private:
  std::int64_t pid_ = 0;
  int fd_ = -1;
  int lastId_ = 0;
  std::string buffer_;
  std::string session_;
};

}  // namespace browser
