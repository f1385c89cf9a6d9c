// What the two local web tools (the chart viewer and the simulator page)
// share about serving this machine alone: a bounded pool of connections
// and the check of the Host a request names.
#pragma once
#include <httplib.h>

#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace localhttp {

inline constexpr const char *kLoopback = "127.0.0.1";

inline bool sameNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The address `prefix` + this machine + ":" + port: the loopback address,
// or "localhost" in any case.
inline bool namesThisMachine(const std::string &text, const std::string &prefix, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return text == prefix + kLoopback + suffix || sameNoCase(text, prefix + "localhost" + suffix);
}

// A request names exactly one Host, and that one is this machine and port.
inline bool hostIsThisMachine(const httplib::Request &req, int port) {
  return req.get_header_value_count("Host") == 1 && namesThisMachine(req.get_header_value("Host"), "", port);
}

// The server's connections, each a task of this pool.  The servers listen
// on the loopback address only, so every client is of this machine and one
// bound on the connections held at once bounds each client: while it is
// reached the listening thread waits before it accepts more (they wait in
// the system's backlog).
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t bound) : pool_(threads), bound_(bound) {}
  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return held_ < bound_ || closing_; });
      ++held_;
    }
    pool_.enqueue([this, fn = std::move(fn)] {
      fn();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --held_;
      }
      room_.notify_one();
    });
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    room_.notify_all();
    pool_.shutdown();
  }

 private:
  httplib::ThreadPool pool_;
  const std::size_t bound_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
  bool closing_ = false;
};

}  // namespace localhttp
