// scripted_tool: a tool that the tests put in the place of an editor, an
// organizer, a test tool or a coverage viewer.  It registers with the router
// as the given tool type, writes every message it receives to standard
// output as one line
//
//   <type> got <number> from <sender>: <text>
//
// (flushed at once, so a test reading the router's output sees it), and
// answers every request (hundreds digit 1) with the reply number and the
// scripted reply text for that request number: the texts of one number,
// separated by '|', are used in turn and the last one repeats; a request
// without a script gets "0".  After the last scripted reply of a number
// marked with a leading '!', and on a stop request (3101, answered with
// 3201), the tool ends.  A reply "-" is no reply: the request stays
// unanswered.  With "delay:MS" every reply goes out MS milliseconds after
// its request came.  The tool ends when the router goes or after 60 s.
//
//   scripted_tool TYPE [NUMBER=REPLY[|REPLY...]]... [send:NUMBER=TEXT]... [delay:MS]
//
// A "send:" item is sent to the router (receiver 0) once registered.  In
// every text a "~" stands for a blank.  The line "ready" follows the
// registration and the sends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "vedevevare/protocol/pmclient.h"

namespace {

struct Script {
  std::vector<std::string> replies;
  std::size_t next = 0;
  bool endAfterLast = false;
};

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scripted_tool TYPE [NUMBER=REPLY[|REPLY...]]... [send:NUMBER=TEXT]... [delay:MS]\n");
    return 2;
  }
  const std::int32_t type = std::atoi(argv[1]);
  std::map<std::int32_t, Script> scripts;
  std::vector<std::pair<std::int32_t, std::string>> sends;
  std::vector<pmNamedNumber> permitted;
  int delayMs = 0;
  for (int i = 2; i < argc; ++i) {
    std::string item = argv[i];
    if (item.rfind("delay:", 0) == 0) {
      delayMs = std::atoi(item.c_str() + 6);
      continue;
    }
    const bool send = item.rfind("send:", 0) == 0;
    if (send) item.erase(0, 5);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::int32_t number = std::atoi(item.c_str());
    std::string text = item.substr(eq + 1);
    for (char &c : text)
      if (c == '~') c = ' ';
    if (send) {
      sends.emplace_back(number, text);
      permitted.push_back({"", number});
      continue;
    }
    Script &s = scripts[number];
    if (!text.empty() && text[0] == '!') {
      s.endAfterLast = true;
      text.erase(0, 1);
    }
    s.replies = split(text, '|');
  }
  // The replies to any request this tool may get.
  for (std::int32_t family = 1000; family < 100000; family += 1000)
    for (std::int32_t op = 0; op < 100; ++op) permitted.push_back({"", family + 200 + op});
  permitted.push_back({"", 0});

  if (pmConnect(type, argv[0], permitted.data()) <= 0) {
    std::fprintf(stderr, "scripted_tool: no router (%d)\n", pmLastError());
    return 1;
  }
  for (const auto &[number, text] : sends)
    pmSend(number, text.c_str(), static_cast<std::int32_t>(text.size() + 1));
  std::printf("ready\n");
  std::fflush(stdout);

  const std::int64_t deadline = xPlatformMonotonicMs() + 60000;
  while (xPlatformMonotonicMs() < deadline) {
    pmMessage m{};
    if (pmReceive(500, &m) != 0) {
      if (pmLastError() == 1005) continue;
      break;  // the router is gone
    }
    const std::string text = m.text ? std::string(m.text) : std::string();
    std::printf("%d got %d from %d: %s\n", type, m.number, m.sender, text.c_str());
    std::fflush(stdout);
    if ((m.number / 100) % 10 != 1) continue;
    if (m.number == 3101) {
      pmSendTo(m.sender, 3201, "", 1);
      break;
    }
    std::string reply = "0";
    bool end = false;
    const auto it = scripts.find(m.number);
    if (it != scripts.end() && !it->second.replies.empty()) {
      Script &s = it->second;
      reply = s.replies[s.next < s.replies.size() ? s.next : s.replies.size() - 1];
      if (s.next < s.replies.size()) ++s.next;
      end = s.endAfterLast && s.next >= s.replies.size();
    }
    if (reply != "-") {
      if (delayMs > 0) xPlatformSleepMs(delayMs);
      pmSendTo(m.sender, m.number + 100, reply.c_str(), static_cast<std::int32_t>(reply.size() + 1));
    }
    if (end) break;
  }
  pmDisconnect();
  return 0;
}
