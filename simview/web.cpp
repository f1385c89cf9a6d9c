/*
 * Serves the page and its requests by turning them into jobs for the hub and turning the hub's
 * answers into HTTP replies. start() registers the handlers, binds the port and then listens on a
 * thread of its own; a request passes the pre-routing checks before its handler runs on a pool
 * thread. Handlers that need an answer submit a job, get an id and wait for that id, while an
 * event stream keeps its thread and its own console position for as long as it is open. The
 * destructor calls stop(), which ends the hub before the server.
 */
#include "simview/web.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "charts/local_http.h"
#include "platform/ipc.h"
#include "platform/json.h"
#include "simview/page.h"

namespace simview {

namespace {

constexpr const char *kTokenHeader = "X-Simview-Token";
// A command line is at most this long (the monitor keeps 10,000 characters
// of a pending command).
constexpr std::size_t kMaxCommand = 9000;

void refuse(httplib::Response &res, int status, const char *text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// A command line from a page: one line, no control characters but tabs.
bool commandLine(const std::string &body, std::string *line) {
  // An empty body passes, so callers that need text also test line.empty(). After a refusal the
  // line may hold the part read so far and must not be used.
  if (body.size() > kMaxCommand) return false;
  line->clear();
  for (const char c : body) {
    if (c == '\r' || c == '\n') return false;
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, below 0x20,
    // and text outside ASCII would be refused.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    *line += c;
  }
  return true;
}

}  // namespace

std::string newToken() {
  unsigned char bytes[16];
  // An empty token locks the server rather than opening it, since sameSecret() refuses empty
  // texts.
  if (!xPlatformRandomBytes(bytes, sizeof bytes)) return {};
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

bool sameSecret(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.empty()) return false;
  // Differences are gathered over the whole length instead of returning at the first one. Only the
  // length test above ends early.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

WebServer::WebServer(Hub &hub, std::string token) : hub_(hub), token_(std::move(token)) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(int port) {
  server_ = std::make_unique<httplib::Server>();
  httplib::Server &s = *server_;
  // An open event stream occupies a pool thread, so 16 streams of the 24 threads still leave 8 for
  // other requests. The server takes ownership of the pool.
  s.new_task_queue = [] { return new localhttp::BoundedPool(kMaxStreams + kSpareThreads, kMaxConnections); };
  // One request per connection, so that an idle kept-alive connection does not hold a thread.
  s.set_keep_alive_max_count(1);
  s.set_read_timeout(kReadTimeoutS, 0);
  // One byte more than a command may have: a body of 9001 bytes still reaches commandLine() and
  // gets its own refusal. The limit also covers the queries of one /api/queries body together.
  s.set_payload_max_length(kMaxCommand + 1);

  // Runs before any route. Handled sends the refusal as it stands; Unhandled lets the request go
  // on to its handler.
  s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    // Exactly one Host, naming this machine (in any case) and this port.
    if (!localhttp::hostIsThisMachine(req, port_)) {
      refuse(res, 403, "Only this machine's pages may ask.\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The token: in the address of a GET, in a header of a POST (which a
    // page of another origin cannot set without this server's consent).
    const bool post = req.method == "POST";
    const std::string token = post ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
    if (!sameSecret(token, token_)) {
      refuse(res, 403, "This address needs the token that simview printed.\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Clients other than browsers may send no Origin; they pass here on the strength of the token
    // header alone.
    if (post && req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (!localhttp::namesThisMachine(origin, "http://", port_)) {
        refuse(res, 403, "Only this page may change the simulation.\n");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.method != "GET" && !post) {
      refuse(res, 405, "Not allowed.\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // These headers keep replies out of caches, stop the browser from guessing another content
    // type for console text, and keep the address, which holds the token, out of Referer headers.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Get("/", [this](const httplib::Request &, httplib::Response &res) {
    // The page runs only its own script and connects only to this server
    // (and shows the live chart's page in a frame).
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "connect-src 'self'; frame-src http://127.0.0.1:*; img-src 'self' data:; "
                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(pageHtml(token_), "text/html; charset=utf-8");
  });

  s.Get("/console", [this](const httplib::Request &, httplib::Response &res) {
    std::uint64_t end = 0;
    res.set_content(hub_.consoleFrom(0, &end), "text/plain; charset=utf-8");
  });

  s.Get("/events", [this](const httplib::Request &req, httplib::Response &res) {
    std::uint64_t at = 0;
    // A page that reconnects goes on from the last text it had.
    std::string from = req.get_header_value("Last-Event-ID");
    // The header goes before the parameter because a reconnecting browser repeats the old address,
    // whose "at" is by then out of date.
    if (from.empty()) from = req.get_param_value("at");
    // At most 19 digits, which always fit in 64 bits. Anything else leaves the position at 0, the
    // start of the console.
    if (!from.empty() && from.size() < 20 && from.find_first_not_of("0123456789") == std::string::npos)
      at = std::strtoull(from.c_str(), nullptr, 10);
    // Counting first and testing the result keeps two simultaneous requests from both taking the
    // last place: the 17th sees 17, puts the count back to 16 and is refused.
    if (++streams_ > kMaxStreams) {
      --streams_;
      refuse(res, 503, "Too many open pages.\n");
      return;
    }
    struct Position {
      std::uint64_t at;
      int stamp = -1;
    };
    // Shared because the provider below runs repeatedly after this handler has returned, and each
    // call must go on from where the last one ended.
    auto position = std::make_shared<Position>(Position{at});
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, position](std::size_t, httplib::DataSink &sink) {
          std::string events;
          // False means that there is nothing to send: either the hub has stopped, which ends the
          // stream, or the wait ran out.
          if (!hub_.nextEvents(&position->at, &position->stamp, &events, kKeepAliveMs)) {
            if (hub_.stopped()) {
              sink.done();
              return true;
            }
            // A line that starts with a colon is a comment in an event stream, which the browser
            // ignores. Writing it also shows whether the client is still there.
            events = ": still here\n\n";
          } else {
            // The browser sends this id back as Last-Event-ID when it reconnects.
            events = "id: " + std::to_string(position->at) + "\n" + events;
          }
          return sink.write(events.data(), events.size());
        },
        [this](bool) { --streams_; });
  });

  s.Post("/api/command", [this](const httplib::Request &req, httplib::Response &res) {
    std::string line;
    if (!commandLine(req.body, &line)) return refuse(res, 400, "A command is one line of text.\n");
    // An id of 0 means that the hub took no job. Otherwise the reply is sent without waiting for
    // the command to run.
    if (hub_.submit(Hub::JobKind::command, line) == 0) return refuse(res, 409, "The simulator has ended.\n");
    res.set_content("sent\n", "text/plain");
  });

  s.Post("/api/interrupt", [this](const httplib::Request &, httplib::Response &res) {
    if (hub_.submit(Hub::JobKind::interrupt, "") == 0) return refuse(res, 409, "The simulator has ended.\n");
    res.set_content("sent\n", "text/plain");
  });

  s.Post("/api/query", [this](const httplib::Request &req, httplib::Response &res) {
    std::string line;
    if (!commandLine(req.body, &line) || line.empty()) return refuse(res, 400, "A query is one line of text.\n");
    const int id = hub_.submit(Hub::JobKind::query, line);
    if (id == 0) return refuse(res, 409, "The simulator has ended.\n");
    std::string answer;
    if (!hub_.awaitAnswer(id, &answer, kQueryWaitMs))
      return refuse(res, 503, "The simulator did not answer; it runs or waits for an answer.\n");
    res.set_content(answer, "text/plain; charset=utf-8");
  });

  s.Post("/api/queries", [this](const httplib::Request &req, httplib::Response &res) {
    // Several queries, one a line, sent one after the other without a round
    // trip to the page between them: a JSON array of their answers.
    std::vector<int> ids;
    std::size_t from = 0;
    while (from <= req.body.size() && ids.size() < kMaxQueries) {
      // Without a further newline the line ends with the body. For "a\nb" the starts are 0 and 2,
      // and the next, 4, is past the size of 3 and ends the loop.
      const std::size_t nl = std::min(req.body.find('\n', from), req.body.size());
      std::string line;
      // An empty or invalid line ends the list, so a trailing newline does no harm. The queries
      // before it are still answered, and the array may be shorter than the list sent.
      if (!commandLine(req.body.substr(from, nl - from), &line) || line.empty()) break;
      const int id = hub_.submit(Hub::JobKind::query, line);
      if (id == 0) return refuse(res, 409, "The simulator has ended.\n");
      ids.push_back(id);
      from = nl + 1;
    }
    if (ids.empty()) return refuse(res, 400, "Queries are lines of text.\n");
    std::string json = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::string answer;
      if (!hub_.awaitAnswer(ids[i], &answer, kQueryWaitMs)) {
        // The later answers are collected with no wait, so that one timeout does not become up to
        // 16 in a row.
        for (std::size_t j = i + 1; j < ids.size(); ++j) hub_.awaitAnswer(ids[j], &answer, 0);
        return refuse(res, 503, "The simulator did not answer; it runs or waits for an answer.\n");
      }
      if (i) json += ",";
      xAppendJsonString(&json, answer);
    }
    json += "]";
    res.set_content(json, "application/json");
  });

  // A query that begins with "panes " or "receivers " also leaves the rest of its line with the
  // hub as the remembered signal, before the job is submitted.
  s.Post("/api/view", [this](const httplib::Request &req, httplib::Response &res) {
    std::string line;
    if (!commandLine(req.body, &line) || line.empty()) return refuse(res, 400, "A view query is one line of text.\n");
    // The signal of the send form: its receivers come with every stop.
    for (const char *withSignal : {"panes ", "receivers "})
      if (line.rfind(withSignal, 0) == 0) hub_.rememberSignal(line.substr(std::strlen(withSignal)));
    const int id = hub_.submit(Hub::JobKind::view, line);
    if (id == 0) return refuse(res, 409, "The simulator has ended.\n");
    std::string answer;
    if (!hub_.awaitAnswer(id, &answer, kQueryWaitMs)) return refuse(res, 503, "The simulator did not answer.\n");
    res.set_content(answer, "application/json");
  });

  s.Post("/api/shown", [this](const httplib::Request &req, httplib::Response &res) {
    std::string line;
    if (!commandLine(req.body, &line) || line.empty()) return refuse(res, 400, "A command is one line of text.\n");
    const int id = hub_.submit(Hub::JobKind::shown, line);
    if (id == 0) return refuse(res, 409, "The simulator has ended.\n");
    std::string answer;
    if (!hub_.awaitAnswer(id, &answer, kQueryWaitMs))
      return refuse(res, 503, "The simulator did not answer; it runs or waits for an answer.\n");
    res.set_content(answer, "text/plain; charset=utf-8");
  });

  s.Post("/api/quit", [this](const httplib::Request &, httplib::Response &res) {
    // Only asks for the end. Calling stop() here would destroy the server that is running this
    // handler.
    hub_.requestQuit();
    res.set_content("ending\n", "text/plain");
  });

  // Port 0 lets the system choose. port_ must be set before the thread starts, because the Host
  // and Origin checks compare against it.
  port_ = port == 0 ? s.bind_to_any_port(localhttp::kLoopback) : (s.bind_to_port(localhttp::kLoopback, port) ? port : -1);
  if (port_ <= 0) {
    port_ = 0;
    server_.reset();
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Listening blocks its thread, so success shows only in is_running(), polled 5000 times at 1 ms,
  // about five seconds. Giving up goes through stop(), which stops the hub too.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    stop();
    return false;
  }
  return true;
}

void WebServer::stop() {
  // The hub goes first so that event streams see stopped() and finish. The thread must be joined
  // before server_ is reset, as it still uses it. A second call finds no server and no thread to
  // join.
  hub_.stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace simview
