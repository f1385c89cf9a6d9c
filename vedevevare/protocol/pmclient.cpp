#include "vedevevare/protocol/pmclient.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/ipc.h"
#include "platform/platform.h"
#include "vedevevare/protocol/pmspin.h"
#include "vedevevare/protocol/pmwire.h"

const pmErrorEntry pmErrorTable[] = {
    {-1, "No such error message, error code "},
    {-2, "Please report error code "},
    {1001, "Not connected to vedevevare"},
    {1002, "Already connected to vedevevare"},
    {1003, "No channel to vedevevare"},
    {1004, "No vedevevare"},
    {1005, "No vedevevare message"},
    {1006, "Wait for vedevevare message timed out"},
    {1100, "Invalid vedevevare message"},
    {1007, "Cannot find a temporary directory"},
    {1101, "Cannot use asyncronouos vedevevare function"},
    {1008, "No access to vedevevare file"},
    {1009, "Vedevevare has no such client pid"},
    {1102, "No such message in vedevevare configuration"},
    {1103, "No such tool in vedevevare configuration"},
    {1010, "Tool is in unconnected mode in vedevevare"},
    {1011, "Max instances of tool according to vedevevare configuration"},
    {1012, "Tool is in starting mode in vedevevare"},
    {1013, "No more internal memory in vedevevare"},
    {1014, "Vedevevare buffert full"},
    {1015, "Vedevevare file not found"},
    {1016, "System quota exceeded in vedevevare"},
    {1104, "Internal vedevevare error start"},
    {1105, "Internal vedevevare error send"},
    {1105, "Internal vedevevare error read"},
    {1106, "Vedevevare fork failed"},
    {1107, "Invalid parameter in SYNCREPLY"},
    {1017, "Too large vedevevare message"},
    {1068, "RPC Server does not exist"},
    {0, nullptr},
};

std::string pmErrorText(std::int32_t code) {
  for (const pmErrorEntry *e = pmErrorTable; e->text; ++e)
    if (e->code == code) return e->text;
  return std::string(pmErrorTable[0].text) + std::to_string(code);
}

bool pmMayBeSent(std::int32_t toolType, std::int32_t number, const pmNamedNumber *permitted,
                 bool debug) {
  if (debug || number > 100000) return true;
  for (std::int32_t t : pmFreeToolTypes)
    if (t == toolType) return true;
  for (std::int32_t n : pmFreeMessages)
    if (n == number) return true;
  for (const pmNamedNumber *p = permitted; p && p->number != 0; ++p)
    if (p->number == number) return true;
  return false;
}

namespace {

// The one client of this process.
struct Client {
  bool connected = false;
  bool everConnected = false;  // a connect has succeeded once
  bool socketMode = false;
  bool debug = false;
  std::int32_t routerPid = 0;
  std::string host;
  std::int32_t ownPid = 0;
  std::int32_t toolType = 0;
  const pmNamedNumber *permitted = nullptr;
  std::string ownWindowPath;  // local transport: this client's window
  int fd = -1;
  pmChannelInput in;          // bytes received and not yet decoded
  std::deque<pmWireMessage> queue;  // messages received and not yet handed out
  int unanswered = 0;     // local: records sent whose return value has not come
  bool refused = false;   // local: a return value 0 came and no send has failed for it
  std::string returns;    // local: return values not yet written (see flushReturns)
  std::string out;        // the encoded message being sent
  std::string lastText;   // text of the last message handed out
  std::int32_t lastError = 0;
  std::string lastDetail;  // what the last connect failure was, when known
  std::string registeredName;
  pmSpinWait spin;  // the look for a message before a receive sleeps
};
Client gClient;

int fail(std::int32_t code) {
  gClient.lastError = code;
  gClient.lastDetail.clear();
  return -1;
}

// Leading decimal integer of an environment variable, as a scanf would read it.
bool envNumber(const char *name, long *value, bool *present) {
  const char *text = std::getenv(name);
  *present = text != nullptr;
  if (!text) return false;
  return std::sscanf(text, "%ld", value) == 1;
}

bool decimalTitle(const std::string &title, std::int32_t *value) {
  if (title.empty() || title.size() > 10) return false;
  char *end = nullptr;
  const long v = std::strtol(title.c_str(), &end, 10);
  if (*end != '\0' || v == 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

void closeChannel() {
  Client &c = gClient;
  xPlatformCloseFd(c.fd);
  c.fd = -1;
  c.returns.clear();
  c.unanswered = 0;
  c.refused = false;
  if (!c.ownWindowPath.empty()) xPlatformRemoveFile(c.ownWindowPath);
  c.ownWindowPath.clear();
  c.connected = false;
  c.in.clear();
}

bool writeAll(const char *data, std::size_t size);

// The return values of received WM_COPYDATA messages go out with this
// client's next message, or on their own once many have gathered: the router
// never waits for them, so they need not cost a write and a wake-up of the
// router each.
bool flushReturns() {
  Client &c = gClient;
  if (c.returns.empty()) return true;
  std::string returns;
  returns.swap(c.returns);
  return writeAll(returns.data(), returns.size());
}

// Decodes what is complete in the receive buffer: messages go to the queue,
// an incoming WM_COPYDATA is answered with the return value 1, a return value
// for one of our sends closes one place of the send window.  mayWrite: the
// answers may be written now when many have gathered (not in the middle of a
// record of our own).  False when the bytes cannot be a message (the channel
// is then lost).
bool decodeReceived(bool mayWrite = true) {
  Client &c = gClient;
  pmWindowRecord r;
  pmDecode d;
  while ((d = c.in.next(&r)) == pmDecode::complete) {
    if (r.kind == pmRecordReturn) {
      if (c.unanswered > 0) --c.unanswered;
      if (r.parameter == 0) c.refused = true;
      continue;
    }
    c.queue.push_back(std::move(r.message));
    if (!c.socketMode) pmReturnEncode(1, &c.returns);
  }
  if (mayWrite && c.returns.size() > 65536 && !flushReturns()) return false;
  return d == pmDecode::needMore;
}

enum class Pump { progress, nothing, lost };

// Reads what the channel holds now (waiting at most waitMs for the first
// byte) and decodes it.  lost: the channel is broken or closed, or carried
// bytes that are not a message.
Pump pump(int waitMs) {
  Client &c = gClient;
  if (c.fd < 0) return Pump::lost;
  if (waitMs != 0) {
    xWaitItem item{c.fd, xWaitRead, 0};
    const int n = xPlatformWait(&item, 1, waitMs);
    if (n < 0) return Pump::lost;
    if (n == 0) return Pump::nothing;
  }
  const pmChannelRead read = c.in.readFrom(c.fd);
  const bool any = read.bytes > 0;
  // The complete messages read before the end of the channel are kept: they
  // are handed out before the loss is reported.
  if (any && !decodeReceived()) return Pump::lost;
  if (read.ended) return Pump::lost;
  return any ? Pump::progress : Pump::nothing;
}

// Writes every byte of data.  While the channel takes nothing more, what
// arrives is read and queued: two sides that both write much then never wait
// for each other, and the router can hold a sender back without holding up
// its replies.  False when the channel failed.
bool writeAll(const char *data, std::size_t size) {
  Client &c = gClient;
  for (;;) {
    const long n = xPlatformWriteSome(c.fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (size == 0) return true;
    xWaitItem item{c.fd, xWaitRead | xWaitWrite, 0};
    if (xPlatformWait(&item, 1, -1) < 0) return false;
    if (item.ready & xWaitRead) {
      const pmChannelRead read = c.in.readFrom(c.fd);
      if (read.bytes > 0 && !decodeReceived(false)) return false;
      if (read.ended) return false;
    }
  }
}

// Sends m on the channel; false when the channel failed (the client is then
// disconnected) or, locally, when the router has refused a message.
//
// A local WM_COPYDATA send does not wait for its return value: up to
// pmSendWindow of them may be unanswered, so that messages stream; a send
// that would open one more waits, taking the messages that arrive meanwhile,
// as a window takes sent messages while its own send waits.  A return value
// 0 (refused) fails the next send.
bool transmit(const pmWireMessage &m) {
  Client &c = gClient;
  c.out.clear();
  if (c.socketMode) {
    pmFrameEncode(m, &c.out);
  } else {
    if (c.refused) {
      c.refused = false;
      return false;
    }
    // Answers to what we received go out with the message, in one write.
    c.out.swap(c.returns);
    c.returns.clear();
    pmCopyDataEncode(c.ownPid, m, &c.out);
  }
  if (!writeAll(c.out.data(), c.out.size())) {
    closeChannel();
    return false;
  }
  if (c.socketMode) return true;
  ++c.unanswered;
  while (c.unanswered >= pmSendWindow) {
    if (pump(-1) == Pump::lost) {
      closeChannel();
      return false;
    }
  }
  return true;
}

pmWireMessage makeMessage(std::int32_t receiver, std::int32_t number, const char *text,
                          std::int32_t length) {
  pmWireMessage m;
  m.number = number;
  m.sender = gClient.ownPid;
  m.receiver = receiver;
  if (text && length > 0) m.text.assign(text, static_cast<std::size_t>(length));
  m.timeStamp = xPlatformTimeOfDayStamp();
  return m;
}

// Waits for a message until one is queued.  The local transport keeps one
// deadline (the window timer); TCP waits for the first byte with the
// caller's time-out and for the rest of a begun message with 2000 ms (or the
// caller's time-out when that is longer or unlimited).  Returns 0, or the
// error code.
std::int32_t awaitQueued(std::int32_t timeoutMs) {
  Client &c = gClient;
  const std::int64_t deadline = timeoutMs > 0 ? xPlatformMonotonicMs() + timeoutMs : 0;
  // Only a receive that may not wait looks without waiting first; a wait
  // returns at once when something is there, at the cost of one call less.
  Pump p = timeoutMs == 0 ? pump(0) : Pump::nothing;
  while (c.queue.empty()) {
    if (p == Pump::lost) {
      closeChannel();
      return pmErrNoChannel;
    }
    // A reply to what was just sent often comes within microseconds: it is
    // looked for a little before sleeping.
    if (timeoutMs != 0 && c.spin.look([&] {
          p = pump(0);
          return p == Pump::lost || !c.queue.empty();
        })) {
      c.spin.finished();
      continue;
    }
    int wait = timeoutMs;
    if (c.socketMode) {
      if (c.in.midItem() && timeoutMs >= 0 && timeoutMs < 2000) wait = 2000;
    } else if (timeoutMs > 0) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (wait == 0) return pmErrNoMessage;
    p = pump(wait);
    c.spin.finished();
    if (p == Pump::nothing) return pmErrNoMessage;
  }
  return 0;
}

// Registration: 1111 with the registration text, the reply 1211 (messages
// that arrive before it stay queued in their order), then 1005.
std::int32_t registerTool(const std::string &text) {
  Client &c = gClient;
  const auto length = static_cast<std::int32_t>(text.size() + 1);
  if (!transmit(makeMessage(0, xMsgRegister, text.c_str(), length))) return pmErrInternalSend;
  for (;;) {
    for (auto it = c.queue.begin(); it != c.queue.end(); ++it) {
      if (it->number != xMsgRegisterReply) continue;
      const std::string reply = it->text;  // up to the first NUL
      c.queue.erase(it);
      int status = 0, pid = 0;
      char name[256] = {};
      if (std::sscanf(reply.c_str(), "%d %d %255s", &status, &pid, name) != 3)
        return pmErrSyncReply;
      if (status != 0) return status;
      c.ownPid = pid;
      c.registeredName = name;
      if (!transmit(makeMessage(0, xMsgRegistered, text.c_str(), length)))
        return pmErrInternalSend;
      return 0;
    }
    if (pump(-1) == Pump::lost) return pmErrInternalSend;
  }
}

std::string registrationText(std::int32_t toolType, const char *programPath) {
  std::string text = std::to_string(toolType);
  if (!programPath || !*programPath) return text;
  if (std::strchr(programPath, '/')) return text + " " + programPath;
  std::string dir;
  if (!xPlatformCurrentDirectory(&dir, 1024)) return text;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return text + " " + dir + programPath;
}

// Local transport: the router's window, and a channel to it from this
// client's own window.  Returns 0 or the error code.
std::int32_t openLocal(bool pidFromEnvironment) {
  Client &c = gClient;
  std::string dir;
  if (!xPlatformRuntimeDir(&dir)) return pmErrNoVedevevare;
  std::string oldPath;
  const bool oldWindow =
      xPlatformWindowPath(dir, pmRouterWindowClass, pmOldRouterWindowTitle, &oldPath) &&
      xPlatformWindowAlive(oldPath);
  if (!pidFromEnvironment) {
    int candidates = 0;
    std::int32_t first = 0;
    for (const std::string &title : xPlatformWindowTitles(dir, pmRouterWindowClass)) {
      std::int32_t pid = 0;
      std::string path;
      if (!decimalTitle(title, &pid) || pid == c.ownPid) continue;
      if (!xPlatformWindowPath(dir, pmRouterWindowClass, title, &path) ||
          !xPlatformWindowAlive(path))
        continue;
      if (candidates++ == 0) first = pid;
    }
    if (candidates == 0) return oldWindow ? pmErrOldVedevevare : pmErrNoVedevevare;
    if (candidates > 1) return pmErrSeveralVedevevares;
    c.routerPid = first;
    c.host = xPlatformHostName();
  }
  std::string routerPath, ownPath;
  if (!xPlatformWindowPath(dir, pmClientWindowClass, std::to_string(c.ownPid), &ownPath))
    return pmErrNoChannel;
  if (!xPlatformWindowPath(dir, pmRouterWindowClass, std::to_string(c.routerPid), &routerPath) ||
      !xPlatformWindowAlive(routerPath))
    return oldWindow ? pmErrOldVedevevare : pmErrNoVedevevare;
  c.fd = xPlatformWindowConnect(ownPath, routerPath);
  if (c.fd < 0) return pmErrNoVedevevare;
  c.ownWindowPath = ownPath;
  return 0;
}

}  // namespace

std::int32_t pmConnect(std::int32_t toolType, const char *programPath,
                       const pmNamedNumber *permitted) {
  Client &c = gClient;
  if (c.connected) return fail(pmErrAlreadyConnected);
  c.queue.clear();
  c.in.clear();

  long value = 0;
  bool present = false;
  c.routerPid = 0;
  if (envNumber("POSTPID", &value, &present) && value > 0 && value <= INT32_MAX) {
    c.routerPid = static_cast<std::int32_t>(value);
  } else if (!present && envNumber("qdrpostpid", &value, &present) && value != 0 &&
             value >= INT32_MIN && value <= INT32_MAX) {
    c.routerPid = static_cast<std::int32_t>(value);
  }
  const char *host = std::getenv("POSTHOST");
  long port = 0;
  if (!envNumber("POSTPORT", &port, &present) || port > 65535) port = 0;
  c.debug = std::getenv("POSTDEBUG") != nullptr;
  c.socketMode = port > 0;
  c.in.setForm(!c.socketMode);
  const std::int64_t osPid = xPlatformProcessId();
  c.ownPid = static_cast<std::int32_t>(osPid < 0 ? -osPid : osPid);

  if (c.socketMode) {
    c.host = host && *host ? host : "127.0.0.1";
    int fd = -1;
    switch (xPlatformTcpConnect(c.host.c_str(), static_cast<int>(port), 20, 100, &fd)) {
      case xTcpConnectResult::ok: break;
      case xTcpConnectResult::noHost: return fail(pmErrNoVedevevare);
      case xTcpConnectResult::noConnection: {
        // The attempts' own reason (errno of the last connect) says more than
        // the code's text; a refused connection is the usual case.
        const int reason = errno;
        fail(pmErrConnectTimedOut);
        c.lastDetail = (reason == ECONNREFUSED ? std::string("connection refused")
                                               : "no connection (" +
                                                     std::string(std::strerror(reason)) + ")") +
                       " at " + c.host + ":" + std::to_string(port);
        return -1;
      }
    }
    c.fd = fd;
  } else if (const std::int32_t rc = openLocal(c.routerPid != 0); rc != 0) {
    return fail(rc);
  }

  c.connected = true;
  const std::int32_t rc = registerTool(registrationText(toolType, programPath));
  if (rc != 0) {
    closeChannel();
    c.queue.clear();
    return fail(rc);
  }
  c.toolType = toolType;
  c.permitted = permitted;
  c.everConnected = true;
  return c.ownPid;
}

int pmDisconnect() {
  Client &c = gClient;
  if (!c.connected) return fail(pmErrNotConnected);
  c.lastText.clear();
  // The router closes its side once it has taken the 1003; that is awaited
  // (at most 1000 ms) so the message is never lost with the channel.
  if (transmit(makeMessage(0, xMsgDisconnect, nullptr, 0))) {
    const std::int64_t deadline = xPlatformMonotonicMs() + 1000;
    for (;;) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      if (left <= 0 || pump(static_cast<int>(left)) == Pump::lost) break;
    }
  }
  closeChannel();
  c.queue.clear();
  return 0;
}

namespace {
int sendMessage(std::int32_t receiver, std::int32_t number, const char *text,
                std::int32_t length, bool addressed) {
  Client &c = gClient;
  if (!c.everConnected) return fail(pmErrUnconnectedMode);
  if (!pmMayBeSent(c.toolType, number, c.permitted, c.debug)) return fail(pmErrNotPermitted);
  if (!text) length = 0;
  if (length < 0) return fail(pmErrInvalidMessage);
  if (length > pmMaxTextLength) return fail(pmErrTooLarge);
  if (addressed && receiver <= 0) return fail(pmErrNoSuchPid);
  if (!c.connected) return fail(pmErrNotConnected);
  if (!transmit(makeMessage(receiver, number, text, length))) return fail(pmErrNoChannel);
  return 0;
}
}  // namespace

int pmSend(std::int32_t number, const char *text, std::int32_t length) {
  return sendMessage(0, number, text, length, false);
}

int pmSendTo(std::int32_t receiver, std::int32_t number, const char *text, std::int32_t length) {
  return sendMessage(receiver, number, text, length, true);
}

int pmReceive(std::int32_t timeoutMs, pmMessage *message) {
  Client &c = gClient;
  c.lastText.clear();
  if (!c.everConnected) return fail(pmErrUnconnectedMode);
  // Messages that arrived before the channel was lost are still handed out.
  if (c.queue.empty()) {
    if (!c.connected) return fail(pmErrNotConnected);
    if (const std::int32_t rc = awaitQueued(timeoutMs); rc != 0) return fail(rc);
  }
  pmWireMessage &m = c.queue.front();
  message->number = m.number;
  message->sender = m.sender;
  message->length = static_cast<std::int32_t>(m.text.size());
  message->timeStamp = m.timeStamp;
  c.lastText = std::move(m.text);
  c.queue.pop_front();
  message->text = message->length > 0 ? c.lastText.data() : nullptr;
  return 0;
}

std::int32_t pmLastError() { return gClient.lastError; }
const std::string &pmLastErrorDetail() { return gClient.lastDetail; }

int pmWaitDescriptor() { return gClient.connected ? gClient.fd : -1; }

bool pmMessageWaiting() { return !gClient.queue.empty(); }

bool pmSocketMode() { return gClient.socketMode; }
