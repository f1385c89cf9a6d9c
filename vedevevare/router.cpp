#include "vedevevare/router.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ipc.h"
#include "platform/platform.h"
#include "vedevevare/protocol/pmclient.h"

namespace {

// A channel whose reader does not keep up is given up rather than buffered
// without end.
constexpr std::size_t kMaxPendingOutput = 64u * 1024 * 1024;
// A channel with more output than this waiting holds back the channels that
// send to it (they are not read) until it is down to kResumeOutput: a slow
// reader slows its senders instead of filling the router's memory.
constexpr std::size_t kHoldOutput = 1024 * 1024;
constexpr std::size_t kResumeOutput = 256 * 1024;
// Messages kept for a started tool that has not registered yet.
constexpr std::size_t kMaxHeldMessages = 1000;
// Bytes read from one channel per turn of the loop, so that one busy client
// cannot starve the others.
constexpr std::size_t kReadPerTurn = 256 * 1024;

std::string textOf(const pmWireMessage &m) {
  return std::string(m.text.c_str());  // up to the sender's NUL
}

std::size_t pendingOutput(const std::string &out, std::size_t start) {
  return out.size() - start;
}

std::string baseName(const std::string &path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Router::Router(RouterOptions options) : options_(std::move(options)) {
  const std::int64_t pid = xPlatformProcessId();
  ownPid_ = static_cast<std::int32_t>(pid < 0 ? -pid : pid);
}

Router::~Router() {
  for (auto &c : channels_) xPlatformCloseFd(c->fd);
  xPlatformCloseFd(windowFd_);
  xPlatformCloseFd(tcpFd_);
  if (!windowPath_.empty()) xPlatformRemoveFile(windowPath_);
}

bool Router::start() {
  signalFd_ = xPlatformSignalFd();
  if (signalFd_ < 0) {
    std::fprintf(stderr, "vedevevare: cannot catch signals\n");
    return false;
  }
  if (!xPlatformRuntimeDir(&runtimeDir_)) {
    std::fprintf(stderr,
                 "vedevevare: no private runtime directory %s: it must be a directory of "
                 "mode 0700 owned by you (or set VEDEVEVARE_DIR to one)\n",
                 runtimeDir_.c_str());
    return false;
  }
  if (!xPlatformWindowPath(runtimeDir_, pmRouterWindowClass, std::to_string(ownPid_),
                           &windowPath_)) {
    std::fprintf(stderr, "vedevevare: runtime directory name too long: %s\n",
                 runtimeDir_.c_str());
    windowPath_.clear();
    return false;
  }
  windowFd_ = xPlatformWindowListen(windowPath_);
  if (windowFd_ < 0) {
    std::fprintf(stderr, "vedevevare: cannot create the window %s\n", windowPath_.c_str());
    windowPath_.clear();
    return false;
  }
  if (options_.tcp) {
    tcpFd_ = xPlatformTcpListen(options_.address.c_str(), options_.port, &tcpPort_);
    if (tcpFd_ < 0) {
      std::fprintf(stderr, "vedevevare: cannot listen on TCP %s port %d\n",
                   options_.address.empty() ? "127.0.0.1" : options_.address.c_str(),
                   options_.port);
      return false;
    }
  }
  loadToolTable();
  return true;
}

void Router::loadToolTable() {
  if (options_.toolTable.empty()) return;
  std::ifstream file(options_.toolTable);
  if (!file) {
    std::fprintf(stderr, "vedevevare: cannot read the tool table %s\n",
                 options_.toolTable.c_str());
    return;
  }
  const std::string tableDir = options_.toolTable.find('/') == std::string::npos
                                   ? std::string(".")
                                   : options_.toolTable.substr(0, options_.toolTable.rfind('/'));
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::int32_t type = 0;
    if (!(words >> type) || type <= 0) continue;  // comments and blank lines
    std::vector<std::string> argv;
    for (std::string w; words >> w;) argv.push_back(w);
    if (argv.empty()) continue;
    // A relative program name with a directory part is taken from the
    // table's own folder; a bare name is looked up in PATH.
    if (argv[0][0] != '/' && argv[0].find('/') != std::string::npos)
      argv[0] = tableDir + "/" + argv[0];
    tools_[type] = argv;
  }
}

int Router::run() {
  std::vector<xWaitItem> items;
  for (;;) {
    items.clear();
    items.push_back({signalFd_, xWaitRead, 0});
    items.push_back({windowFd_, xWaitRead, 0});
    if (tcpFd_ >= 0) items.push_back({tcpFd_, xWaitRead, 0});
    const std::size_t first = items.size();
    for (auto &c : channels_) {
      unsigned wanted = c->closing || c->heldBy ? 0u : xWaitRead;
      if (c->out.size() > c->outStart) wanted |= xWaitWrite;
      // A held channel with nothing to write is not watched at all: its end
      // is seen when it is read again.
      const bool watched = wanted != 0 || c->closing;
      items.push_back({watched ? c->fd : -1, wanted, 0});
    }
    // The input of the next turn is looked for a little before sleeping.
    int ready = 0;
    if (!spin_.look([&] { return (ready = xPlatformWait(items.data(), items.size(), 0)) != 0; }))
      ready = xPlatformWait(items.data(), items.size(), -1);
    if (ready < 0) return 1;
    spin_.finished();

    if (items[0].ready) {
      bool terminate = false, childEnded = false;
      xPlatformTakeSignals(&terminate, &childEnded);
      if (terminate) return 0;
      if (childEnded) reapChildren();
    }
    if (items[1].ready) acceptLocal();
    if (tcpFd_ >= 0 && items[2].ready) acceptTcp();
    // Channels accepted in this turn are not in `items` yet.
    const std::size_t known = items.size() - first;
    for (std::size_t i = 0; i < known; ++i) {
      Channel &c = *channels_[i];
      const unsigned ready = items[first + i].ready;
      if (c.dead) continue;
      if (c.closing) {
        if (ready & (xWaitHangup | xWaitError)) drop(c);
      } else if (!c.heldBy && (ready & (xWaitRead | xWaitHangup | xWaitError))) {
        readChannel(c);
      }
    }
    for (auto &c : channels_)
      if (!c->dead) writeChannel(*c);
    resumeHeld();
    for (std::size_t i = 0; i < channels_.size();) {
      if (channels_[i]->dead) {
        xPlatformCloseFd(channels_[i]->fd);
        channels_.erase(channels_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
}

void Router::acceptLocal() {
  for (;;) {
    std::string peerPath;
    std::int64_t peerProcess = 0;
    const int fd = xPlatformWindowAccept(windowFd_, &peerPath, &peerProcess);
    if (fd < 0) return;
    auto c = std::make_unique<Channel>();
    c->fd = fd;
    c->local = true;
    c->in.setForm(true);
    c->peerProcess = peerProcess;
    channels_.push_back(std::move(c));
  }
}

void Router::acceptTcp() {
  for (;;) {
    const int fd = xPlatformTcpAccept(tcpFd_);
    if (fd < 0) return;
    auto c = std::make_unique<Channel>();
    c->fd = fd;
    channels_.push_back(std::move(c));
  }
}

void Router::readChannel(Channel &c) {
  if (c.in.readFrom(c.fd, kReadPerTurn).ended) c.inputEnded = true;
  handleInput(c);
}

void Router::handleInput(Channel &c) {
  // Every complete message is handled, also when the channel ended after it.
  pmWindowRecord r;
  current_ = &c;
  while (!c.dead && !c.closing && !c.heldBy) {
    const pmDecode d = c.in.next(&r);
    if (d == pmDecode::invalid) {
      if (options_.verbose) std::fprintf(stderr, "vedevevare: invalid data from pid %d\n", c.pid);
      c.inputEnded = true;
      c.in.clear();
    }
    if (d != pmDecode::complete) break;
    if (r.kind != pmRecordCopyData) continue;  // a client's return value
    if (c.local) ++c.unanswered;
    handle(c, r.message);
  }
  current_ = nullptr;
  if (c.inputEnded && !c.dead && !c.heldBy) {
    c.closing = false;  // nothing more can be written either
    drop(c);
  }
}

void Router::resumeHeld() {
  // A channel given up while another one's input is handled here may let a
  // third go on: the pass is repeated until nothing more goes on.
  for (bool again = true; again;) {
    again = false;
    for (auto &c : channels_) {
      if (c->dead) continue;
      if (c->heldBy && pendingOutput(c->heldBy->out, c->heldBy->outStart) <= kResumeOutput) {
        c->heldBy = nullptr;
        c->resume = true;
      }
      if (!c->resume || c->heldBy) continue;
      c->resume = false;
      again = true;
      handleInput(*c);
      // Its sends may wait for these: with nothing else to do, the loop
      // would otherwise sleep before they are written.
      if (!c->dead && c->unanswered >= pmSendWindow / 2) payReturns(*c);
    }
  }
}

void Router::writeChannel(Channel &c) {
  if (c.unanswered >= pmSendWindow / 2) payReturns(c);
  if (c.out.size() > c.outStart) {
    const long n = xPlatformWriteSome(c.fd, c.out.data() + c.outStart, c.out.size() - c.outStart);
    if (n < 0) {
      drop(c);
      return;
    }
    c.outStart += static_cast<std::size_t>(n);
    if (c.outStart == c.out.size()) {
      c.out.clear();
      c.outStart = 0;
    } else if (c.out.size() - c.outStart > kMaxPendingOutput) {
      if (options_.verbose)
        std::fprintf(stderr, "vedevevare: pid %d does not read; channel dropped\n", c.pid);
      drop(c);
      return;
    }
  }
  if (c.closing && c.out.size() == c.outStart) drop(c);
}

void Router::handle(Channel &c, pmWireMessage &m) {
  if (options_.verbose)
    std::fprintf(stderr, "vedevevare: %d from %d to %d, %zu bytes\n", m.number, c.pid,
                 m.receiver, m.text.size());
  if (m.number == xMsgRegister) {
    handleRegistration(c, m);
    return;
  }
  if (!c.registered) {
    // Only registration is understood before registration; a channel that
    // says goodbye first is simply closed.
    if (m.number == xMsgDisconnect) c.closing = true;
    return;
  }
  // The sender is the channel's registered pid whatever the message says.
  m.sender = c.pid;
  if (m.receiver != 0) {
    if (auto it = byPid_.find(m.receiver); it != byPid_.end()) {
      deliver(*it->second, m);
    } else if (auto s = starting_.find(m.receiver); s != starting_.end()) {
      if (s->second.held.size() < kMaxHeldMessages) s->second.held.push_back(m);
      else if (isRequest(m.number)) refuse(c, m.number, pmErrBufferFull);
    } else if (isRequest(m.number)) {
      // No such tool (any more).
      refuse(c, m.number, pmErrNoSuchPid);
    }
    return;
  }
  switch (m.number) {
    case xMsgRegistered:
      return;
    case xMsgDisconnect:
      if (!c.saidEnded) announceEnd(c.pid);
      c.saidEnded = true;
      byPid_.erase(c.pid);
      c.registered = false;
      c.closing = true;
      return;
    case xMsgToolEnded:
      c.saidEnded = true;
      broadcast(&c, m);
      return;
    case xMsgEnvironmentSignal:
      broadcast(&c, m);
      return;
    default:
      handleRequest(c, m);
  }
}

void Router::handleRegistration(Channel &c, const pmWireMessage &m) {
  if (c.registered) {
    // Registering twice changes nothing; the answer says so.
    answer(c, xMsgRegisterReply, std::to_string(pmErrAlreadyConnected) + " " +
                                     std::to_string(c.pid) + " " + c.name);
    return;
  }
  std::int32_t type = 0;
  char path[1100] = {};
  const std::string text = textOf(m);
  if (std::sscanf(text.c_str(), "%d %1099[^\n]", &type, path) < 1) {
    answer(c, xMsgRegisterReply, std::to_string(pmErrInvalidMessage) + " 0 -");
    return;
  }
  std::int32_t pid = 0;
  if (c.local && c.peerProcess > 0 && c.peerProcess <= INT32_MAX)
    pid = static_cast<std::int32_t>(c.peerProcess);
  else
    pid = newTcpPid();
  // A pid still held by an older channel of the same process: that channel is
  // left over from an earlier connection and is given up.
  if (auto old = byPid_.find(pid); old != byPid_.end()) drop(*old->second);
  std::string name = baseName(path);
  for (char &ch : name)
    if (ch == ' ' || ch == '\t') ch = '_';
  if (name.empty()) name = "tool" + std::to_string(type);
  c.pid = pid;
  c.toolType = type;
  c.name = name;
  c.registered = true;
  c.saidEnded = false;
  byPid_[pid] = &c;
  answer(c, xMsgRegisterReply, "0 " + std::to_string(pid) + " " + name);
  if (auto s = starting_.find(pid); s != starting_.end()) {
    for (const pmWireMessage &held : s->second.held) deliver(c, held);
    starting_.erase(s);
  }
}

std::int32_t Router::newTcpPid() {
  while (byPid_.count(nextTcpPid_) || starting_.count(nextTcpPid_)) ++nextTcpPid_;
  return nextTcpPid_++;
}

void Router::handleRequest(Channel &c, const pmWireMessage &m) {
  const std::string text = textOf(m);
  switch (m.number) {
    case xMsgToolStart:
      startTool(c, m);
      return;
    case xMsgToolAlive: {
      int pid = 0;
      const bool alive =
          std::sscanf(text.c_str(), "%d", &pid) == 1 && (byPid_.count(pid) || starting_.count(pid));
      answer(c, reply(m.number), std::string("0 ") + (alive ? "1" : "0"));
      return;
    }
    case xMsgToolFind: {
      int type = 0;
      if (std::sscanf(text.c_str(), "%d", &type) != 1) {
        answer(c, reply(m.number), std::to_string(pmErrInvalidMessage) + " 0 0");
        return;
      }
      // "status count pid": the first tool of the type; the pids of any
      // further ones follow, so that the running tools can be listed.
      int count = 0;
      std::string pids;
      for (const auto &other : channels_) {
        if (!other->registered || other->dead || other->toolType != type) continue;
        ++count;
        pids += " " + std::to_string(other->pid);
      }
      answer(c, reply(m.number), "0 " + std::to_string(count) + (count ? pids : " 0"));
      return;
    }
    case xMsgHelpDirectory: {
      std::string dir = options_.helpDirectory.substr(0, 254);
      if (dir.empty() || dir.find_first_of(" \t\n") != std::string::npos) dir = ".";
      answer(c, reply(m.number), "0 " + dir);
      return;
    }
    default:
      if (isRequest(m.number)) refuse(c, m.number, pmErrNoSuchMessage);
  }
}

void Router::startTool(Channel &c, const pmWireMessage &m) {
  std::istringstream words(textOf(m));
  std::int32_t type = 0;
  if (!(words >> type)) {
    answer(c, reply(xMsgToolStart), std::to_string(pmErrInvalidMessage) + " 0");
    return;
  }
  const auto tool = tools_.find(type);
  if (tool == tools_.end()) {
    answer(c, reply(xMsgToolStart), std::to_string(pmErrNoSuchTool) + " 0");
    return;
  }
  std::vector<std::string> argv = tool->second;
  // The requester's further words become further arguments; a simulator that
  // a UI starts is told the UI's pid.
  for (std::string w; words >> w;) argv.push_back(w);
  if (type == xToolTypeSimulator && c.toolType == xToolTypeUi && argv.size() == tool->second.size())
    argv.push_back(std::to_string(c.pid));
  // The tool finds this router by its window.
  const std::vector<std::string> env = {"POSTPID=" + std::to_string(ownPid_), "POSTPORT",
                                        "qdrpostpid", "VEDEVEVARE_DIR=" + runtimeDir_};
  const std::int64_t child = xPlatformSpawn(argv, env);
  if (child <= 0 || child > INT32_MAX) {
    answer(c, reply(xMsgToolStart), std::to_string(pmErrForkFailed) + " 0");
    return;
  }
  const auto pid = static_cast<std::int32_t>(child);
  starting_[pid].toolType = type;
  answer(c, reply(xMsgToolStart), "0 " + std::to_string(pid));
}

void Router::deliver(Channel &to, const pmWireMessage &m) {
  if (to.dead || to.closing) return;
  if (to.local) {
    payReturns(to);
    pmCopyDataEncode(ownPid_, m, &to.out);
  } else {
    pmFrameEncode(m, &to.out);
  }
  if (current_ && !current_->heldBy && pendingOutput(to.out, to.outStart) > kHoldOutput)
    current_->heldBy = &to;
}

void Router::payReturns(Channel &c) {
  if (c.heldBy) return;
  for (; c.unanswered > 0; --c.unanswered) pmReturnEncode(1, &c.out);
}

void Router::refuse(Channel &to, std::int32_t request, std::int32_t code) {
  answer(to, reply(request), std::to_string(code) + " \"" + pmErrorText(code) + "\"");
}

void Router::answer(Channel &to, std::int32_t number, const std::string &text) {
  pmWireMessage m;
  m.number = number;
  m.sender = 0;
  m.receiver = to.pid;
  m.timeStamp = xPlatformTimeOfDayStamp();
  m.text.assign(text.c_str(), text.size() + 1);
  deliver(to, m);
}

void Router::broadcast(const Channel *except, const pmWireMessage &m) {
  for (auto &c : channels_) {
    if (c.get() == except || !c->registered || c->dead) continue;
    pmWireMessage copy = m;
    copy.receiver = c->pid;
    deliver(*c, copy);
  }
}

void Router::announceEnd(std::int32_t pid) {
  pmWireMessage m;
  m.number = xMsgToolEnded;
  m.sender = pid;
  m.timeStamp = xPlatformTimeOfDayStamp();
  const Channel *self = nullptr;
  if (auto it = byPid_.find(pid); it != byPid_.end()) self = it->second;
  broadcast(self, m);
}

void Router::drop(Channel &c) {
  if (c.dead) return;
  if (c.registered) {
    if (!c.saidEnded) announceEnd(c.pid);
    byPid_.erase(c.pid);
    c.registered = false;
  }
  c.dead = true;
  for (auto &other : channels_) {
    if (other->heldBy != &c) continue;
    other->heldBy = nullptr;
    other->resume = true;
  }
}

void Router::reapChildren() {
  for (std::int64_t pid : xPlatformReapChildren()) {
    const auto it = starting_.find(static_cast<std::int32_t>(pid));
    if (it == starting_.end()) continue;
    // Ended before it registered: the others learn it as from a client.
    starting_.erase(it);
    announceEnd(static_cast<std::int32_t>(pid));
  }
}
