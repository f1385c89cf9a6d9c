// simview's web server (cpp-httplib), on the loopback address only:
//
//   GET  /?token=T                 the page
//   GET  /events?token=T&at=N      the page's event stream (Server-Sent
//                                  Events) from console offset N on
//   GET  /console?token=T          the whole console text kept, as text
//   POST /api/command              the body is a command line, run as typed
//   POST /api/interrupt            stops a running simulation
//   POST /api/query                the body is a command (or a "[" query)
//                                  whose whole output is the answer
//   POST /api/queries              several queries, one a line: a JSON
//                                  array of their answers
//   POST /api/view                 the body is a view query of the simulator
//                                  ("panes", "complete <line>", "receivers
//                                  <signal>"): its JSON answer, at once
//   POST /api/shown                the same, and the console shows the
//                                  command and its output as if typed
//   POST /api/quit                 ends simview, the simulator and the
//                                  router it started
//
// Every request must carry the token that simview printed (GET: the query
// parameter "token"; POST: the header "X-Simview-Token"), else it is refused
// with 403: commands can write files, so no other page on this machine may
// drive the simulation.  A POST that names an Origin must name this page's
// own.  Requests whose Host is not the loopback address or "localhost"
// with this port are refused as well.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "simview/hub.h"

namespace httplib {
class Server;
}

namespace simview {

class WebServer {
 public:
  static constexpr int kMaxStreams = 16;
  static constexpr int kSpareThreads = 8;
  static constexpr int kMaxConnections = 64;
  static constexpr int kReadTimeoutS = 5;
  static constexpr int kKeepAliveMs = 15000;
  // How long a query waits for the simulator to be ready and answer.
  static constexpr int kQueryWaitMs = 15000;
  // Queries of one request at most.
  static constexpr std::size_t kMaxQueries = 16;

  WebServer(Hub &hub, std::string token);
  ~WebServer();
  bool start(int port);
  int port() const { return port_; }
  void stop();

 private:
  Hub &hub_;
  const std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> streams_{0};
  int port_ = 0;
};

// A fresh random token: 32 hexadecimal digits; empty when no random bytes
// could be had.
std::string newToken();

// Whether two texts are equal, in a time that does not depend on where they
// differ.
bool sameSecret(const std::string &a, const std::string &b);

}  // namespace simview
