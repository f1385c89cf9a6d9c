// The viewer's web server (cpp-httplib), on the loopback address only:
//
//   GET /                  the live page of the current diagram
//   GET /events?at=D.V.S   the page's event stream (Server-Sent Events) from
//                          the cursor D.V.S on (or the Last-Event-ID of a
//                          reconnecting page)
//   GET /diagram/N.svg     the whole picture of diagram N, as msc2svg draws it
//   GET /diagram/N.mpr     the MSC/PR text of diagram N
//
// Requests whose Host is not the loopback address or "localhost" (in any
// case) with this port, or that carry more than one Host, are refused, so that no other site can read the charts through a
// name that it points at this machine.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "charts/mscview/viewer.h"

namespace httplib {
class Server;
}

namespace mscview {

class WebServer {
 public:
  // Event streams served at once; further pages are refused until one
  // closes.
  static constexpr int kMaxStreams = 16;
  // Threads beyond the streams', for the other requests.
  static constexpr int kSpareThreads = 8;
  // Connections taken at once (served, queued or being refused).
  static constexpr int kMaxConnections = 64;
  // Seconds a connection may take to send its request.
  static constexpr int kReadTimeoutS = 2;
  // An idle event stream sends a comment this often, which also finds pages
  // that have gone away.
  static constexpr int kKeepAliveMs = 15000;

  explicit WebServer(Viewer &viewer);
  ~WebServer();
  // Listens on 127.0.0.1:port (0: the system chooses) and serves in a
  // thread of its own; false when the port cannot be had.
  bool start(int port);
  int port() const { return port_; }
  // Ends every stream and the server.
  void stop();

 private:
  Viewer &viewer_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> streams_{0};
  int port_ = 0;
};

}  // namespace mscview
