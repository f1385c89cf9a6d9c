#include "toolcom/toollink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "kernel/hooks.h"
#include "kernel/system.h"
#include "platform/platform.h"
#include "toolcom/services.h"
#include "vedevevare/protocol/pmclient.h"
#include "vedevevare/protocol/pmwire.h"

xToolLinkState xToolLink{};

namespace {

void noCommand(const char *, bool) {}
bool noPending() { return false; }
std::string noQuery(const char *, std::int32_t, std::int32_t, std::size_t) { return "0 "; }
void noNestedRun() {}
void noMscEditor() {}
std::string noView(const std::string &, std::size_t) { return "{\"error\":\"no monitor\"}"; }

// A received message kept for later: taken from the head, appended at the
// tail.
struct PendingMessage {
  std::int32_t sender;
  std::int32_t number;
  std::string text;  // length bytes as received
};
std::deque<PendingMessage> gPending;
// The tools whose end (3003) is among the kept messages, and how often.
std::map<std::int32_t, int> gPendingEnds;

void keep(PendingMessage message) {
  if (message.number == xMsgToolEnded) ++gPendingEnds[message.sender];
  gPending.push_back(std::move(message));
}

// Takes a kept message out of the list.
PendingMessage unkeep(std::deque<PendingMessage>::iterator at) {
  PendingMessage message = std::move(*at);
  gPending.erase(at);
  if (message.number == xMsgToolEnded) {
    const auto it = gPendingEnds.find(message.sender);
    if (it != gPendingEnds.end() && --it->second == 0) gPendingEnds.erase(it);
  }
  return message;
}

// A reply to the test tool's scheduling request that came while the monitor
// ran nested inside that request.
struct CapturedReply {
  bool arrived = false;
  std::string text;
  bool peerEnded = false;  // the test tool ended during the nested run
} gCaptured;

}  // namespace

xToolLinkMonitor xLinkMonitor{noCommand, noPending, noQuery, noNestedRun, noMscEditor, noView};

namespace {

std::int32_t thousands(std::int32_t number) { return number - number % 1000; }
std::int32_t kindDigit(std::int32_t number) { return number / 100 % 10; }
std::int32_t operation(std::int32_t number) { return number % 100; }

// Whether message (sender, number) is the reply to request `request` sent to
// `receiver`.
bool isReplyTo(std::int32_t request, std::int32_t receiver, std::int32_t sender,
               std::int32_t number) {
  return kindDigit(request) == 1 && kindDigit(number) == 2 &&
         thousands(request) == thousands(number) && operation(request) == operation(number) &&
         (sender == receiver || sender == 0);
}

std::string messageText(const pmMessage &m) {
  return m.text && m.length > 0 ? std::string(m.text, static_cast<std::size_t>(m.length))
                                : std::string();
}

// The leading decimal integer of a reply, or xRequestNoReply.
int replyStatus(const std::string &reply) {
  int status = 0;
  if (reply.empty() || std::sscanf(reply.c_str(), "%d", &status) != 1) return xRequestNoReply;
  return status;
}

// The number in place `place` (1, 2, 3) of a successful reply; 0 otherwise.
std::int32_t replyField(int status, const std::string &reply, int place) {
  int fields[3] = {0, 0, 0};
  if (status != 0 || std::sscanf(reply.c_str(), "%d %d %d", &fields[0], &fields[1], &fields[2]) < place)
    return 0;
  return fields[place - 1];
}

// A request whose text is one number, answered by the router.
std::int32_t routerQuery(std::int32_t number, std::int32_t argument, int place) {
  const std::string text = std::to_string(argument);
  std::string reply;
  const int status = xRequest(0, number, text.c_str(), &reply);
  return replyField(status, reply, place);
}

// Contact with the router is gone: a simulator the router started ends,
// one that connected by itself goes on alone.
void lostContact(const char *text) {
  if (xToolLink.startedByVedevevare) xExitProgram();
  xToolLink.connected = 0;
  // Output goes to the console from now on.
  xToolLink.uiPid = 0;
  xHooks.print(text);
}

bool channelLost(std::int32_t code) { return code == pmErrNoChannel || code == pmErrNotConnected; }

// Message 18107 or 118107: a command or query whose output goes back to
// the sender.  For 118107 the output is whole, up to the longest text one
// message carries.
void commandWithReply(std::int32_t sender, std::int32_t number, const char *text,
                      std::int32_t length) {
  const std::size_t wholeLimit =
      number == xMsgCommandWithWholeReply ? static_cast<std::size_t>(pmMaxTextLength) - 1 : 0;
  const std::string reply = xLinkMonitor.toolQuery(text, length, sender, wholeLimit);
  if (!reply.empty()) {
    xSendToTool(sender, ::reply(number), reply.c_str());
    return;
  }
  // A command: its output is captured while it runs and sent afterwards.
  xToolLink.commandAsker = sender;
  xToolLink.commandAskerReply = ::reply(number);
}

// Message 118110: a view query, answered at once with JSON.
void viewQuery(std::int32_t sender, const char *text, std::int32_t length) {
  const std::string query = text && length > 0 ? std::string(text, std::strlen(text)) : std::string();
  const auto limit = static_cast<std::size_t>(pmMaxTextLength) - 1;
  std::string answer = xLinkMonitor.viewQuery ? xLinkMonitor.viewQuery(query, limit - 64)
                                              : std::string("{\"error\":\"no monitor\"}");
  if (answer.size() > limit) answer = "{\"error\":\"too long\"}";
  xSendToTool(sender, reply(xMsgViewQuery), answer.c_str());
}

// A command text from a tool; tools other than the UI get their answer at
// once.
void commandFromTool(std::int32_t sender, std::int32_t number, const char *text) {
  const bool fromUi = sender == xToolLink.uiPid && sender != 0;
  xLinkMonitor.deliverCommand(text ? text : "", fromUi);
  if (!fromUi) xSendToTool(sender, reply(number), "0");
}

}  // namespace

bool xConnectToRouter(const char *programPath, std::int32_t *ownPid) {
  const std::int32_t pid = pmConnect(xToolTypeSimulator, programPath, nullptr);
  *ownPid = pid > 0 ? pid : 0;
  return pid > 0;
}

void xStartToolLink(int argc, char **argv) {
  xToolLink = xToolLinkState{};
  gPending.clear();
  gPendingEnds.clear();
  gCaptured = CapturedReply{};
  const char *program = argc > 0 ? argv[0] : "sdlsim";
  const char *first = argc > 1 ? argv[1] : nullptr;
  std::int32_t pid = 0;

  if (!first) {
    if (xConnectToRouter(program, &pid)) {
      xPlatformWriteText("Connected with the Vedevevare.\n");
      xToolLink.ownPid = pid;
      xToolLink.connected = 1;
    } else {
      xPlatformWriteText("No connection with the Vedevevare. Running stand-alone.\n");
    }
  } else if (std::strcmp(first, "-version") == 0) {
    xPlatformWriteText(xLibraryBanner);
    xPlatformWriteText("\n");
    xPlatformExit(0);
  } else if (std::strcmp(first, "-noqdr") == 0) {
    xPlatformWriteText("Running stand alone.\n");
  } else if (std::strcmp(first, "-post") == 0) {
    if (!xConnectToRouter(program, &pid)) {
      xPlatformWriteText("No connection with the Vedevevare. Aborting ...\n");
      xExitProgram();
    }
    xToolLink.connected = 1;
    xToolLink.ownPid = pid;
    xToolLink.startedByVedevevare = 1;
    if (argc > 2) {
      // The UI's pid: a decimal number at the start of the argument.
      int ui = 0;
      if (std::sscanf(argv[2], "%d", &ui) != 1) {
        xHooks.print("Incorrect parameters when started using vedevevare.\n");
        xExitProgram();
      }
      xToolLink.uiPid = ui;
    }
  } else {
    xPlatformWriteText("Incorrect program parameters. Aborting ...\n");
    xExitProgram();
  }
}

int xSendToTool(std::int32_t receiver, std::int32_t number, const char *text) {
  const auto length = text ? static_cast<std::int32_t>(std::strlen(text) + 1) : 0;
  const int rc = receiver == 0 ? pmSend(number, text, length) : pmSendTo(receiver, number, text, length);
  return rc == 0 ? 0 : 1;
}

bool xToolEnded(std::int32_t pid) {
  return pid != 0 && gPendingEnds.count(pid) != 0;
}

int xRequest(std::int32_t receiver, std::int32_t number, const char *text, std::string *reply) {
  if (reply) reply->clear();
  // A tool whose end is known already would never answer.
  if (xToolEnded(receiver)) return xRequestNoReply;
  if (xSendToTool(receiver, number, text) != 0) return xRequestSendFailed;
  std::string answer;
  bool answered = false;
  while (!answered) {
    pmMessage m{};
    if (pmReceive(-1, &m) != 0) return xRequestNoReply;
    if (isReplyTo(number, receiver, m.sender, m.number)) {
      answer = messageText(m);
      break;
    }
    if (number != xMsgTestToolSchedule) {
      keep(PendingMessage{m.sender, m.number, messageText(m)});
      // A receiver that ended never answers.
      if (m.number == xMsgToolEnded && m.sender == receiver && receiver != 0) return xRequestNoReply;
      continue;
    }
    // While the test tool schedules, its messages are handled at once, and
    // a command from it runs the monitor nested in this wait.
    const std::string received = messageText(m);
    const bool command = m.number == xMsgUiCommand;
    xHandleToolMessage(m.sender, m.number, received.empty() ? nullptr : received.c_str(),
                       static_cast<std::int32_t>(received.size()));
    // The test tool ended without answering.
    if (m.number == xMsgToolEnded && m.sender == receiver) return xRequestNoReply;
    if (command) {
      xToolLink.nestedPeer = receiver;
      xLinkMonitor.runNested();
      xToolLink.nestedPeer = 0;
      if (gCaptured.peerEnded) {
        gCaptured = CapturedReply{};
        return xRequestNoReply;
      }
      if (gCaptured.arrived) {
        answer = std::move(gCaptured.text);
        gCaptured = CapturedReply{};
        answered = true;
        break;
      }
    }
    for (auto it = gPending.begin(); it != gPending.end(); ++it) {
      if (!isReplyTo(number, receiver, it->sender, it->number)) continue;
      answer = unkeep(it).text;
      answered = true;
      break;
    }
  }
  // The text up to its NUL.
  answer.resize(std::strlen(answer.c_str()));
  if (reply) *reply = answer;
  return replyStatus(answer);
}

std::int32_t xStartTool(std::int32_t toolType) { return routerQuery(xMsgToolStart, toolType, 2); }
std::int32_t xToolAlive(std::int32_t pid) { return routerQuery(xMsgToolAlive, pid, 2); }
std::int32_t xFindTool(std::int32_t toolType) { return routerQuery(xMsgToolFind, toolType, 3); }

void xStopTool(std::int32_t pid) { xRequest(pid, xMsgToolStop, "1", nullptr); }

int xNextToolMessage(std::int32_t timeoutMs, std::int32_t *sender, std::int32_t *number,
                     std::string *text, std::int32_t *length) {
  if (!gPending.empty()) {
    PendingMessage p = unkeep(gPending.begin());
    *sender = p.sender;
    *number = p.number;
    *length = static_cast<std::int32_t>(p.text.size());
    *text = std::move(p.text);
    return 0;
  }
  // A time-out of 0 takes what is there without waiting: the main loop
  // asks once per cycle and must not be slowed by a wait.
  pmMessage m{};
  if (pmReceive(timeoutMs, &m) != 0) return -1;
  *sender = m.sender;
  *number = m.number;
  *text = messageText(m);
  *length = m.length;
  return 0;
}

void xPollTools() {
  if (!xToolLink.connected) return;
  std::int32_t sender = 0, number = 0, length = 0;
  std::string text;
  // The monitor holds one command at a time: once a message has made a
  // command pending, the messages behind it wait in their order until the
  // monitor has read it, so that a burst of commands runs command by command.
  bool failed = false;
  while (xToolLink.connected && !xLinkMonitor.commandPending()) {
    if (xNextToolMessage(0, &sender, &number, &text, &length) != 0) {
      failed = true;
      break;
    }
    xHandleToolMessage(sender, number, length > 0 ? text.c_str() : nullptr, length);
  }
  if (failed && xToolLink.connected && channelLost(pmLastError()))
    lostContact("\nLost contact with the Vedevevare. Running stand-alone.\n");
  if (xToolLink.connected && xToolLink.testToolHandling && xToolLink.nestedPeer == 0)
    xTestToolSchedule();
}

void xHandleToolMessage(std::int32_t sender, std::int32_t number, const char *text,
                        std::int32_t length) {
  switch (number) {
    case xMsgToolStop:
      xSendToTool(sender, reply(xMsgToolStop), "");
      xExitProgram();
    case xMsgToolEnded:
      if (sender == 0) return;
      if (sender == xToolLink.mscEditorPid) {
        xLinkMonitor.mscEditorEnded();
        xToolLink.mscEditorPid = 0;
      }
      if (sender == xToolLink.uiPid) {
        if (xToolLink.startedByVedevevare) xExitProgram();
        xToolLink.uiPid = 0;
      }
      if (sender == xToolLink.coverageViewerPid) xToolLink.coverageViewerPid = 0;
      if (sender == xToolLink.editorPid) xToolLink.editorPid = 0;
      // The test tool is looked for again at the next exchange; a scheduling
      // request that waits for it ends.
      if (sender == xToolLink.testToolPid) xToolLink.testToolPid = 0;
      if (sender == xToolLink.nestedPeer) gCaptured.peerEnded = true;
      return;
    case xMsgUiCommand:
    case xMsgUiText:
      commandFromTool(sender, number, text);
      return;
    case xMsgEditorCommand:
      if (xToolLink.editorPid != 0) xLinkMonitor.deliverCommand(text ? text : "", false);
      return;
    case xMsgCommandWithReply:
    case xMsgCommandWithWholeReply:
      commandWithReply(sender, number, text, length);
      return;
    case xMsgViewQuery:
      viewQuery(sender, text, length);
      return;
    case xMsgEnvironmentSignal:
      xEnvironmentInput(text, false);
      return;
    default:
      // Any other message: the reply a nested monitor waits for, a request
      // for a service that is not offered, or a notification (below).
      break;
  }
  // The reply to the scheduling request, while the monitor runs nested in
  // it.
  if (xToolLink.nestedPeer != 0 && sender == xToolLink.nestedPeer &&
      isReplyTo(xMsgTestToolSchedule, xToolLink.nestedPeer, sender, number)) {
    gCaptured.arrived = true;
    gCaptured.text = text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    return;
  }
  // A service that is not offered never stays unanswered.
  if (isRequest(number)) xSendToTool(sender, reply(number), "2 \"Service not supported\"");
  // Notifications, replies nobody waits for: ignored.
}

int xToolLinkDescriptor() { return xToolLink.connected ? pmWaitDescriptor() : -1; }

bool xToolMessageWaiting() { return xToolLink.connected && (!gPending.empty() || pmMessageWaiting()); }

bool xUiAttached() { return xToolLink.connected && xToolLink.uiPid != 0; }

void xUiOutput(const char *text) { xRequest(xToolLink.uiPid, xMsgUiText, text, nullptr); }

void xUiReady() { xRequest(xToolLink.uiPid, xMsgUiReady, "0", nullptr); }

void xUiCommandDone() { xSendToTool(xToolLink.uiPid, xMsgUiCommandDone, "0"); }

void xWaitForUiCommand() {
  std::int32_t sender = 0, number = 0, length = 0;
  std::string text;
  while (xUiAttached()) {
    if (xNextToolMessage(-1, &sender, &number, &text, &length) != 0) {
      if (channelLost(pmLastError()))
        lostContact("\nLost contact with the Vedevevare. Running stand alone.\n");
      return;
    }
    xHandleToolMessage(sender, number, length > 0 ? text.c_str() : nullptr, length);
    if (xLinkMonitor.commandPending()) return;
  }
}

std::int32_t xStartUiTool(const char *systemName) {
  char text[512];
  std::snprintf(text, sizeof text, "%d simulator %s %d", static_cast<int>(xToolTypeUi), systemName,
                static_cast<int>(xToolLink.ownPid));
  std::string reply;
  const int status = xRequest(0, xMsgToolStart, text, &reply);
  return replyField(status, reply, 2);
}

void xSendCapturedReply(const std::string &text) {
  if (xToolLink.connected && xToolLink.commandAsker != 0)
    xSendToTool(xToolLink.commandAsker, xToolLink.commandAskerReply, text.c_str());
  xToolLink.commandAsker = 0;
}

void xEndToolLink() {
  if (!xToolLink.connected) return;
  // The editor is let go without messages.
  xDisconnectEditorSilently();
  if (xToolLink.coverageViewerPid != 0) xStopTool(xToolLink.coverageViewerPid);
  xSendToTool(0, xMsgToolEnded, nullptr);
  pmDisconnect();
  xToolLink.connected = 0;
}

