// simview: the simulator's user interface tool (tool type 18000) as a web
// page.  A simulator started with "-post <pid of simview>" (or one whose
// Start-VadAR started simview) hands its whole console to it: its output
// comes as message 18103 (answered with 18203), "ready" as 18102 (answered
// with 18202) and "done" as 18201; commands go to it as 18101.  The page's
// panes ask the simulator with 118110, a view query answered at once with
// JSON (reply 118210); the forms run commands through 118107, whose reply
// 118207 holds a command's whole output.
//
//   simview [-p port]
//       Connects to the running router, or starts one when none runs, asks
//       it to start a simulator for this tool ("sdlsim -post <pid>"), and
//       prints "simview pid <pid> url http://127.0.0.1:<port>/?token=<token>".
//       On Ctrl-C, SIGTERM or the page's Quit it ends the simulator, and the
//       router when it started that.
//   simview simulator <system> <pid>
//       How the router starts it for a simulator's Start-VadAR: it serves
//       that simulator and ends with it.
//
// Exit status: 0, 1 when the page, the router or the simulator could not be
// had, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "simview/hub.h"
#include "simview/web.h"
#include "vedevevare/protocol/pmclient.h"

#ifndef SIMVIEW_ROUTER_PATH
#define SIMVIEW_ROUTER_PATH "vedevevare"
#endif

namespace {

const pmNamedNumber kPermitted[] = {
    {"", xMsgUiCommand},
    {"ready reply", reply(xMsgUiReady)},
    {"text reply", reply(xMsgUiText)},
    {"stop reply", reply(xMsgToolStop)},
    {nullptr, 0},
};

constexpr int kWaitMs = 10000;  // bound of every wait at start and end

int usage() {
  std::fputs("usage: simview [-p port]\n       simview simulator <system> <pid>\n", stderr);
  return 2;
}

// Output of a child (the router we started) passed on to standard error,
// so that its pipe never fills.
struct ChildOutput {
  int fd = -1;
  void drain() {
    char buffer[4096];
    for (;;) {
      const long n = xPlatformReadSome(fd, buffer, sizeof buffer);
      if (n > 0) {
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
        continue;
      }
      if (n == 0 || n == xReadFailed) {
        xPlatformCloseFd(fd);
        fd = -1;
      }
      return;
    }
  }
};

// A router of our own: started, its first line read ("vedevevare pid P port
// Q"), and made the one this process connects to.
struct OwnRouter {
  std::int64_t process = 0;
  ChildOutput out;

  bool start() {
    process = xPlatformSpawnPiped({SIMVIEW_ROUTER_PATH}, {}, &out.fd);
    if (process <= 0) return false;
    std::string line;
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    while (line.find('\n') == std::string::npos) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      xWaitItem item{out.fd, xWaitRead, 0};
      if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[256];
      const long n = xPlatformReadSome(out.fd, chunk, sizeof chunk);
      if (n == 0 || n == xReadFailed) return false;
      if (n > 0) line.append(chunk, static_cast<std::size_t>(n));
    }
    int pid = 0, port = 0;
    if (std::sscanf(line.c_str(), "vedevevare pid %d port %d", &pid, &port) < 1 || pid <= 0) return false;
    xPlatformSetEnv("POSTPID", std::to_string(pid).c_str());
    xPlatformSetEnv("POSTPORT", nullptr);
    return true;
  }
  void stop() {
    if (process <= 0) return;
    int status = 0;
    xPlatformSignalProcess(process, false);
    if (!xPlatformWaitChild(process, kWaitMs, &status)) {
      xPlatformSignalProcess(process, true);
      xPlatformWaitChild(process, kWaitMs, &status);
    }
    if (out.fd >= 0) out.drain();
    process = 0;
  }
};

// Sends a text (with its NUL) to a tool, or to the router itself (0).
int sendText(std::int32_t to, std::int32_t number, const std::string &text) {
  const auto length = static_cast<std::int32_t>(text.size() + 1);
  return to == 0 ? pmSend(number, text.c_str(), length) : pmSendTo(to, number, text.c_str(), length);
}

// Waits for message `number` (from the router, or from `from`); other
// messages are handed to `other`.
template <typename Other>
bool awaitMessage(std::int32_t number, std::int32_t from, std::string *text, Other other) {
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  for (;;) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    pmMessage m{};
    if (left <= 0 || pmReceive(static_cast<std::int32_t>(left), &m) != 0) {
      if (left > 0 && pmLastError() == pmErrNoMessage) continue;
      return false;
    }
    if (m.number == number && (m.sender == from || m.sender == 0)) {
      if (text) *text = m.text ? m.text : "";
      return true;
    }
    other(m);
  }
}

class Session {
 public:
  Session(simview::Hub &hub) : hub_(hub) {}

  // A message from the router or a tool.
  void handle(const pmMessage &m) {
    const std::string_view text(m.text ? m.text : "", m.text ? std::strlen(m.text) : 0);
    if (simulator_ == 0 && (m.number == xMsgUiText || m.number == xMsgUiReady) && m.sender != 0) {
      simulator_ = m.sender;
      hub_.setSimulator(simulator_);
    }
    switch (m.number) {
      case xMsgUiText:
        if (m.sender == simulator_) hub_.output(text);
        pmSendTo(m.sender, reply(xMsgUiText), "0", 2);
        return;
      case xMsgUiReady:
        pmSendTo(m.sender, reply(xMsgUiReady), "0", 2);
        if (m.sender == simulator_) {
          // The panes of this stop come with it: the simulator answers the
          // view query at once, and the pages hear of the stop then.
          if (sendText(simulator_, xMsgViewQuery, "panes " + hub_.panesSignal()) == 0)
            views_.push_back(View{0, 0, true});
          else
            hub_.ready();
        }
        return;
      case xMsgUiCommandDone:
        return;
      case xMsgViewAnswer:
        if (m.sender == simulator_ && !views_.empty()) {
          const View view = views_.front();
          views_.pop_front();
          if (view.stop) {
            hub_.ready(std::string(text));
          } else if (view.probeFor != 0) {
            // {"asking":true,"printed":...} while the query's command waits
            // for the answer to its question.
            std::string printed;
            if (text.rfind("{\"asking\":true", 0) == 0 && simview::jsonStringField(text, "printed", &printed))
              hub_.queryAsks(view.probeFor, printed);
          } else {
            hub_.viewAnswer(view.id, std::string(text));
          }
        }
        return;
      case xMsgCommandWholeOutput:
        if (m.sender == simulator_ && query_ != 0) {
          hub_.answer(query_, std::string(text));
          query_ = 0;
        }
        return;
      case xMsgToolEnded:
        if (m.sender != 0 && m.sender == simulator_) simulatorGone("the simulator has ended");
        return;
      case xMsgToolStop:
        pmSendTo(m.sender, reply(xMsgToolStop), "", 1);
        stopAsked_ = true;
        return;
      default:
        if (isRequest(m.number)) {
          const std::string refusal = "2 \"Service not supported\"";
          sendText(m.sender, reply(m.number), refusal);
        }
    }
  }

  // Sends what the pages asked for, as far as the simulator may take it.
  void sendJobs() {
    if (simulator_ == 0 || ended_) return;
    simview::Hub::Job job;
    while (hub_.takeJob(&job)) {
      switch (job.kind) {
        case simview::Hub::JobKind::command:
          // A command from the UI is taken when its line is ended.
          sendText(simulator_, xMsgUiCommand, job.text + "\n");
          break;
        case simview::Hub::JobKind::interrupt:
          // A command that arrives while the simulation runs stops it; an
          // empty one then does nothing more.
          sendText(simulator_, xMsgUiCommand, "\n");
          break;
        case simview::Hub::JobKind::query:
        case simview::Hub::JobKind::shown:
          query_ = job.id;
          sendText(simulator_, xMsgCommandWithWholeReply, job.text);
          // Asked right behind the command: its answer comes before the
          // command's output only when the command waits for the answer
          // to a question.
          if (job.text.empty() || job.text[0] != '[') {
            views_.push_back(View{0, job.id, false});
            sendText(simulator_, xMsgViewQuery, "asking");
          }
          break;
        case simview::Hub::JobKind::view:
          break;
      }
    }
    while (hub_.takeView(&job)) {
      views_.push_back(View{job.id, 0, false});
      sendText(simulator_, xMsgViewQuery, job.text);
    }
  }

  void simulatorGone(const char *why) {
    if (ended_) return;
    ended_ = true;
    if (query_ != 0) query_ = 0;
    hub_.simulatorEnded(why);
  }

  void setSimulator(std::int32_t pid) {
    simulator_ = pid;
    hub_.setSimulator(pid);
  }
  std::int32_t simulator() const { return simulator_; }
  bool ended() const { return ended_; }
  bool stopAsked() const { return stopAsked_; }

 private:
  simview::Hub &hub_;
  std::int32_t simulator_ = 0;
  int query_ = 0;
  // The view queries sent, in order: a page's (id), the probe behind a
  // query (probeFor), or the panes of a stop (stop).
  struct View {
    int id;
    int probeFor;
    bool stop;
  };
  std::deque<View> views_;
  bool ended_ = false;
  bool stopAsked_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  int port = 0;
  bool attached = false;  // started for a simulator's Start-VadAR
  std::int32_t attachedTo = 0;
  if (argc == 4 && std::strcmp(argv[1], "simulator") == 0) {
    attached = true;
    attachedTo = std::atoi(argv[3]);
    if (attachedTo <= 0) return usage();
  } else {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
        char *end = nullptr;
        const long v = std::strtol(argv[++i], &end, 10);
        if (!*argv[i] || *end || v < 0 || v > 65535) return usage();
        port = static_cast<int>(v);
      } else {
        return usage();
      }
    }
  }

  const int signalFd = xPlatformSignalFd();
  const std::string token = simview::newToken();
  simview::Hub hub;
  simview::WebServer web(hub, token);
  if (signalFd < 0 || token.empty() || hub.wakeDescriptor() < 0 || !web.start(port)) {
    std::fprintf(stderr, "simview: cannot serve the page on 127.0.0.1 port %d\n", port);
    return 1;
  }

  OwnRouter router;
  std::int32_t ownPid = pmConnect(xToolTypeUi, argv[0], kPermitted);
  if (ownPid < 0 && !attached && pmLastError() == pmErrNoVedevevare) {
    if (!router.start()) {
      std::fprintf(stderr, "simview: cannot start the router %s\n", SIMVIEW_ROUTER_PATH);
      router.stop();
      return 1;
    }
    ownPid = pmConnect(xToolTypeUi, argv[0], kPermitted);
  }
  if (ownPid < 0) {
    std::fprintf(stderr, "simview: no connection with the router: %s\n", pmErrorText(pmLastError()).c_str());
    router.stop();
    return 1;
  }

  Session session(hub);
  if (attached) {
    session.setSimulator(attachedTo);
  } else {
    // The router starts the simulator with "-post <our pid>".
    std::string answer;
    const bool started = sendText(0, xMsgToolStart, std::to_string(xToolTypeSimulator)) == 0 &&
                         awaitMessage(reply(xMsgToolStart), 0, &answer,
                                      [&](const pmMessage &m) { session.handle(m); });
    int status = -1, pid = 0;
    if (!started || std::sscanf(answer.c_str(), "%d %d", &status, &pid) != 2 || status != 0 || pid <= 0) {
      std::fprintf(stderr, "simview: the router could not start the simulator (%s)\n", answer.c_str());
      pmDisconnect();
      router.stop();
      web.stop();
      return 1;
    }
    session.setSimulator(pid);
  }

  std::printf("simview pid %d url http://127.0.0.1:%d/?token=%s\n", ownPid, web.port(), token.c_str());
  std::fflush(stdout);

  bool routerGone = false;
  while (!session.stopAsked() && !hub.quitRequested()) {
    session.sendJobs();
    if (!pmMessageWaiting()) {
      std::vector<xWaitItem> items = {{signalFd, xWaitRead, 0},
                                      {pmWaitDescriptor(), xWaitRead, 0},
                                      {hub.wakeDescriptor(), xWaitRead, 0}};
      if (router.out.fd >= 0) items.push_back({router.out.fd, xWaitRead, 0});
      if (xPlatformWait(items.data(), items.size(), -1) < 0) break;
      if (items[0].ready) {
        bool terminate = false, childEnded = false;
        xPlatformTakeSignals(&terminate, &childEnded);
        if (terminate) break;
      }
      if (items[2].ready) hub.drainWake();
      if (items.size() > 3 && items[3].ready) router.out.drain();
      if (!items[1].ready) continue;
    }
    pmMessage m{};
    if (pmReceive(0, &m) != 0) {
      const std::int32_t code = pmLastError();
      if (code == pmErrNoChannel || code == pmErrNotConnected) {
        routerGone = true;
        break;
      }
      continue;
    }
    session.handle(m);
    // A simulator that Start-VadAR tied to this page ends it.
    if (attached && session.ended()) break;
  }

  if (!routerGone) {
    // End the simulator that was started for this page (it answers 3201 and
    // says 3003 as it goes); one whose console started the page goes on
    // there.
    if (!attached && !session.ended() && session.simulator() != 0 &&
        sendText(session.simulator(), xMsgToolStop, "1") == 0) {
      const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
      while (!session.ended() && xPlatformMonotonicMs() < deadline) {
        pmMessage m{};
        if (pmReceive(200, &m) != 0) {
          if (pmLastError() == pmErrNoChannel || pmLastError() == pmErrNotConnected) break;
          continue;
        }
        if (m.number == xMsgToolStop) continue;  // not asked twice
        session.handle(m);
      }
    }
    pmDisconnect();
  }
  web.stop();
  router.stop();
  return 0;
}
