// vdv: a scripted router client.  It connects as one tool, runs its actions
// in order on that one connection, and disconnects.
//
//   vdv [-T tool-type] [-t timeout-ms] action...
//
// Actions:
//   send PID NUMBER TEXT   send TEXT (with its NUL) to PID; PID 0: the router
//   send0 PID NUMBER       the same without text
//   wait NUMBER            wait for a message NUMBER (0: any); prints
//                          "<number> <sender> <length> <text>"
//   request NUMBER TEXT    send the request to the router, wait for its reply
//                          NUMBER + 100 and print the reply text; fails when
//                          the reply's status is not 0
//   ask PID NUMBER TEXT    the same with the tool PID (the reply from PID)
//   run PID COMMAND        run a monitor command in the simulator PID and
//                          print its whole captured output (request 118107,
//                          reply 118207); a simulator that does not offer
//                          it is asked with 18107, whose reply 18207 holds
//                          at most 4,999 characters.  When the printed
//                          output was cut, standard error says so and the
//                          action fails.
//   tools                  list the running tools, "<pid> <type>" per line
//   pid                    print this client's pid
//
// Every wait ends after the time-out (-t, default 5000 ms; -1: none).  The
// exit status is 0 when every action succeeded, 1 when one failed (the
// reason goes to standard error; a cut output counts as a failure) and 2 for
// a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "vedevevare/protocol/pmclient.h"

namespace {

std::int32_t gTimeout = 5000;
// Why the last wait ended early, when it was not the client's own failure:
// the router refused the request or the peer tool ended.
std::string gWaitEnd;

int usage() {
  std::fprintf(stderr,
               "usage: vdv [-T tool-type] [-t timeout-ms] action...\n"
               "actions: send PID NUMBER TEXT | send0 PID NUMBER | wait NUMBER |\n"
               "         request NUMBER TEXT | ask PID NUMBER TEXT | run PID COMMAND |\n"
               "         tools | pid\n");
  return 2;
}

int failure(const char *what) {
  if (!gWaitEnd.empty()) {
    std::fprintf(stderr, "vdv: %s: %s\n", what, gWaitEnd.c_str());
    gWaitEnd.clear();
    return 1;
  }
  const std::int32_t code = pmLastError();
  const std::string &detail = pmLastErrorDetail();
  std::fprintf(stderr, "vdv: %s: %s (%d)\n", what,
               detail.empty() ? pmErrorText(code).c_str() : detail.c_str(), code);
  return 1;
}

bool number(const char *text, std::int32_t *value) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t textLength(const char *text) {
  return static_cast<std::int32_t>(std::strlen(text) + 1);
}

// Waits for message `wanted` (0: any) from `from` (-1: anyone); other
// messages are passed over.  The time-out covers the whole wait.  A wait for
// a tool's reply also ends, with gWaitEnd saying why, when the router answers
// in the tool's place (it has no such pid) or announces that the tool ended.
bool awaitMessage(std::int32_t wanted, std::int32_t from, pmMessage *m) {
  gWaitEnd.clear();
  const std::int64_t deadline = xPlatformMonotonicMs() + gTimeout;
  for (;;) {
    std::int32_t left = -1;
    if (gTimeout >= 0) {
      const std::int64_t rest = deadline - xPlatformMonotonicMs();
      left = rest > 0 ? static_cast<std::int32_t>(rest) : 0;
    }
    if (pmReceive(left, m) != 0) return false;
    if ((wanted == 0 || m->number == wanted) && (from < 0 || m->sender == from)) return true;
    if (from <= 0) continue;
    if (m->number == xMsgToolEnded && m->sender == from) {
      gWaitEnd = "tool " + std::to_string(from) + " ended before it replied";
      return false;
    }
    if (m->number == wanted && m->sender == 0) {
      gWaitEnd = "the vedevevare answered for tool " + std::to_string(from) + ": " +
                 (m->text ? m->text : "");
      return false;
    }
  }
}

// Runs a monitor command in the simulator pid and prints its output: the
// whole output when the simulator offers it, else the reply of 18107.
int runCommand(std::int32_t pid, const char *command) {
  pmMessage m{};
  if (pmSendTo(pid, xMsgCommandWithWholeReply, command, textLength(command)) != 0)
    return failure("send 118107");
  if (!awaitMessage(xMsgCommandWholeOutput, pid, &m)) return failure("reply 118207");
  std::int32_t status = m.text ? std::atoi(m.text) : -1;
  bool whole = true;
  if (status == 2) {
    // "Service not supported": a simulator without the whole output.
    whole = false;
    if (pmSendTo(pid, xMsgCommandWithReply, command, textLength(command)) != 0)
      return failure("send 18107");
    if (!awaitMessage(xMsgCommandOutput, pid, &m)) return failure("reply 18207");
    status = m.text ? std::atoi(m.text) : -1;
  }
  // The captured output follows the status and one blank.
  const char *text = m.text ? m.text : "";
  const char *blank = std::strchr(text, ' ');
  std::fputs(blank ? blank + 1 : "", stdout);
  std::fflush(stdout);
  // A cut output: the whole one says so with status 1; the reply of 18107
  // is cut to 4,996 characters and "..." (4,999 in all).
  const std::size_t length = std::strlen(text);
  const bool ellipsis = length >= 3 && std::strcmp(text + length - 3, "...") == 0;
  if (whole && status == 1 && ellipsis) {
    std::fprintf(stderr,
                 "vdv: run %s: output cut at %zu characters, the most one message carries\n",
                 command, length);
    return 1;
  }
  if (!whole && status == 0 && ellipsis && length == 4999) {
    std::fprintf(stderr,
                 "vdv: run %s: output cut at 5,000 characters: the simulator offers only "
                 "message 18107, not the whole output (118107)\n",
                 command);
    return 1;
  }
  return status == 0 ? 0 : 1;
}

void printMessage(const pmMessage &m) {
  std::printf("%d %d %d %s\n", m.number, m.sender, m.length, m.text ? m.text : "");
}

// The running tools, by asking the router for each tool type in turn.
int listTools() {
  for (std::int32_t type = 1000; type <= 99000; type += 1000) {
    const std::string text = std::to_string(type);
    if (pmSend(xMsgToolFind, text.c_str(), textLength(text.c_str())) != 0)
      return failure("request 1104");
    pmMessage m{};
    if (!awaitMessage(reply(xMsgToolFind), 0, &m)) return failure("reply 1204");
    int status = -1, count = 0;
    int consumed = 0;
    if (!m.text || std::sscanf(m.text, "%d %d%n", &status, &count, &consumed) != 2 || status != 0)
      continue;
    const char *rest = m.text + consumed;
    for (int i = 0; i < count; ++i) {
      int pid = 0, n = 0;
      if (std::sscanf(rest, "%d%n", &pid, &n) != 1) break;
      rest += n;
      std::printf("%d %d\n", pid, type);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::int32_t toolType = xToolTypeScript;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    if (i + 1 >= argc) return usage();
    std::int32_t value = 0;
    if (!number(argv[i + 1], &value)) return usage();
    if (std::strcmp(argv[i], "-T") == 0) toolType = value;
    else if (std::strcmp(argv[i], "-t") == 0) gTimeout = value;
    else return usage();
  }
  if (i >= argc) return usage();

  // The whole command line is checked before connecting.
  for (int j = i; j < argc;) {
    const std::string a = argv[j];
    int arity = -1;
    if (a == "send" || a == "ask") arity = 3;
    else if (a == "send0" || a == "request" || a == "run") arity = 2;
    else if (a == "wait") arity = 1;
    else if (a == "tools" || a == "pid") arity = 0;
    if (arity < 0 || j + 1 + arity > argc) return usage();
    j += 1 + arity;
  }

  const std::int32_t ownPid = pmConnect(toolType, argv[0], nullptr);
  if (ownPid < 0) return failure("connect");
  int result = 0;
  for (int j = i; j < argc && result == 0;) {
    const std::string a = argv[j];
    pmMessage m{};
    std::int32_t pid = 0, num = 0;
    if (a == "send" || a == "send0") {
      if (!number(argv[j + 1], &pid) || !number(argv[j + 2], &num)) {
        pmDisconnect();
        return usage();
      }
      const char *text = a == "send" ? argv[j + 3] : nullptr;
      const std::int32_t length = text ? textLength(text) : 0;
      const int rc = pid == 0 ? pmSend(num, text, length) : pmSendTo(pid, num, text, length);
      if (rc != 0) result = failure("send");
      j += a == "send" ? 4 : 3;
    } else if (a == "wait") {
      if (!number(argv[j + 1], &num)) {
        pmDisconnect();
        return usage();
      }
      if (awaitMessage(num, -1, &m)) printMessage(m);
      else result = failure("wait");
      j += 2;
    } else if (a == "request" || a == "ask") {
      const bool ask = a == "ask";
      if ((ask && !number(argv[j + 1], &pid)) || !number(argv[j + 1 + ask], &num)) {
        pmDisconnect();
        return usage();
      }
      const char *text = argv[j + 2 + ask];
      const int rc = ask ? pmSendTo(pid, num, text, textLength(text)) : pmSend(num, text, textLength(text));
      if (rc != 0) {
        result = failure("request");
      } else if (!awaitMessage(reply(num), pid, &m)) {
        result = failure("reply");
      } else {
        std::printf("%s\n", m.text ? m.text : "");
        if (!m.text || std::atoi(m.text) != 0) result = 1;
      }
      j += ask ? 4 : 3;
    } else if (a == "run") {
      if (!number(argv[j + 1], &pid)) {
        pmDisconnect();
        return usage();
      }
      result = runCommand(pid, argv[j + 2]);
      j += 3;
    } else if (a == "tools") {
      result = listTools();
      j += 1;
    } else {  // pid
      std::printf("%d\n", ownPid);
      j += 1;
    }
    std::fflush(stdout);
  }
  pmDisconnect();
  return result;
}
