#include "charts/mscview/web.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "charts/local_http.h"
#include "charts/mscview/page.h"

namespace mscview {

namespace {

// "N.svg" or "N.mpr": the diagram number.
bool diagramNumber(const std::string &text, int *diagram) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *diagram = std::atoi(text.c_str());
  return true;
}

}  // namespace

WebServer::WebServer(Viewer &viewer) : viewer_(viewer) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(int port) {
  server_ = std::make_unique<httplib::Server>();
  httplib::Server &s = *server_;
  // Every open page holds a thread for its event stream; the spare threads
  // serve pages, pictures and refusals meanwhile.  A connection carries one
  // request and is closed after it, so that no idle connection (a refused
  // stream above all) keeps a thread; one that sends nothing is given up
  // after the read time-out.
  s.new_task_queue = [] { return new localhttp::BoundedPool(kMaxStreams + kSpareThreads, kMaxConnections); };
  s.set_keep_alive_max_count(1);
  s.set_read_timeout(kReadTimeoutS, 0);

  s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    // Exactly one Host, naming this machine (in any case) and this port.
    if (localhttp::hostIsThisMachine(req, port_)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("Only this machine's pages may ask.\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  s.Get("/", [this](const httplib::Request &, httplib::Response &res) {
    std::string svg, status;
    Cursor cursor;
    viewer_.snapshot(&svg, &status, &cursor);
    res.set_header("Cache-Control", "no-store");
    res.set_content(pageHtml(svg, status, cursor), "text/html; charset=utf-8");
  });

  s.Get(R"(/diagram/(\d+)\.(svg|mpr))", [this](const httplib::Request &req, httplib::Response &res) {
    int diagram = 0;
    std::string body;
    const bool svg = req.matches[2] == "svg";
    if (!diagramNumber(req.matches[1], &diagram) || !(svg ? viewer_.svg(diagram, &body) : viewer_.mpr(diagram, &body))) {
      res.status = 404;
      res.set_content("No such diagram.\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, svg ? "image/svg+xml" : "text/plain; charset=utf-8");
  });

  s.Get("/events", [this](const httplib::Request &req, httplib::Response &res) {
    Cursor start;
    // A page that reconnects goes on from the last event it had.
    if (!start.parse(req.get_header_value("Last-Event-ID"))) start.parse(req.get_param_value("at"));
    if (++streams_ > kMaxStreams) {
      --streams_;
      res.status = 503;
      res.set_content("Too many open pages.\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<Cursor>(start);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink &sink) {
          std::string event;
          if (!viewer_.nextEvent(cursor.get(), &event, kKeepAliveMs)) {
            if (viewer_.stopped()) {
              sink.done();
              return true;
            }
            event = ": still here\n\n";
          }
          return sink.write(event.data(), event.size());
        },
        [this](bool) { --streams_; });
  });

  port_ = port == 0 ? s.bind_to_any_port(localhttp::kLoopback) : (s.bind_to_port(localhttp::kLoopback, port) ? port : -1);
  if (port_ <= 0) {
    port_ = 0;
    server_.reset();
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the server runs would not reach it: wait until it does.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    stop();
    return false;
  }
  return true;
}

void WebServer::stop() {
  viewer_.stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace mscview
