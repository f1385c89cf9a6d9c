#include "monitor/view_query.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "kernel/output.h"
#include "kernel/system.h"
#include "monitor/completion.h"
#include "monitor/console.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/textforms.h"
#include "platform/json.h"

namespace {

void appendList(std::string *out, const std::vector<std::string> &words) {
  *out += '[';
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) *out += ',';
    xAppendJsonString(out, words[i]);
  }
  *out += ']';
}

// A cut text must still be whole UTF-8 once it is escaped.
void cutText(std::string *text, std::size_t limit) {
  if (text->size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
  *text += "...";
}

// What a command prints for the arguments given, read from `arguments`
// alone: a prompt that would ask finds the end of its input instead.
std::string printed(const char *command, const char *arguments, std::size_t limit) {
  xStartReplyCapture(0, limit + 1);
  xBeginInternalString(arguments);
  xDispatchCommand(command);
  xEndInternalString();
  std::string text = xStopReplyCapture();
  text.erase(0, text.find(' ') + 1);  // the status "0 " or "1 "
  cutText(&text, limit);
  return text;
}

void appendReceivers(std::string *json, const std::string &name);

std::string panes(const std::string &signal, std::size_t limit) {
  if (!xMonState.inMonitor) return "{\"stopped\":false}";
  // The six texts share the limit; the variables may take the most.
  const std::size_t share = limit / 8;
  std::string json = "{\"stopped\":true,\"asking\":";
  json += xCommandRunning() ? "true" : "false";
  const struct {
    const char *key, *command, *arguments;
    std::size_t limit;
  } parts[] = {
      {"scope", "Scope", "", share},
      {"instances", "List-Process", "-", share},
      {"queue", "List-Ready-Queue", "", share},
      {"timers", "List-Timer", "", share},
      {"variables", "Examine-Variable", "-", share * 3},
      {"breakpoints", "List-Breakpoints", "", share},
  };
  for (const auto &part : parts) {
    json += ",\"";
    json += part.key;
    json += "\":";
    xAppendJsonString(&json, printed(part.command, part.arguments, part.limit));
  }
  if (!signal.empty()) {
    json += ',';
    appendReceivers(&json, signal);
  }
  json += '}';
  return json;
}

std::string completion(const std::string &line) {
  // Completed as at "Command : ", whatever the monitor reads now; while the
  // simulation runs the scope may name an instance that has gone, so
  // nothing is offered then.
  xCompletion c;
  if (xMonState.inMonitor) {
    const xPromptCompletion atCommand(xCompletionSource{xCompletionSource::Kind::Commands});
    c = xCompleteLine(line);
  }
  std::string json = "{\"start\":" + std::to_string(c.wordStart) + ",\"replace\":";
  json += c.replace ? "true" : "false";
  json += ",\"replacement\":";
  xAppendJsonString(&json, c.replacement);
  json += ",\"listing\":";
  appendList(&json, c.listing);
  json += '}';
  return json;
}

void addReceivers(xEntityNode *node, xSignalNode *signal, std::vector<std::string> *pids) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == xEntityKind::Process && c != &xEnvProcessNode) {
      auto *process = static_cast<xProcessNode *>(c);
      xEntityNode *path[xMaxPathLength + 1];
      std::int32_t length = 0;
      if (process->activeList && xCheckPath(signal, &xEnvProcessNode, process, nullptr, path, &length) > 0)
        for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) pids->push_back(xPIdText(p->Self));
    }
    addReceivers(c, signal, pids);
  }
}

// "signal":..,"receivers":[..]
void appendReceivers(std::string *json, const std::string &name) {
  std::int32_t status = xNotFound;
  xEntityNode *node = name.empty() ? nullptr
                                   : xSearchEntity(name.c_str(), &xSymbolTableRoot,
                                                   xMaskOf(xEntityKind::Signal), &xEnvProcessNode, &status);
  if (status != xFound) node = nullptr;
  std::vector<std::string> pids;
  if (node) {
    addReceivers(&xSymbolTableRoot, static_cast<xSignalNode *>(node), &pids);
    // Output-To takes the environment as a receiver of any signal too; it
    // comes last, so that the first offered is one of the system's.
    for (xProcessInstance *p = xEnvProcessNode.activeList; p; p = p->nextInProcess)
      pids.push_back(xPIdText(p->Self));
  }
  *json += "\"signal\":";
  xAppendJsonString(json, node ? node->name : "");
  *json += ",\"receivers\":";
  appendList(json, pids);
}

}  // namespace

std::string xViewQuery(const std::string &text, std::size_t limit) {
  // A capture of a command that has not run yet (its tool waits for its
  // output) goes on after the answer.
  const bool resume = xReplyCaptureActive();
  const std::int32_t resumeFor = xReplyRequester();
  const std::size_t resumeLimit = xReplyWholeLimit();
  const std::string held = resume ? xStopReplyCapture() : std::string();

  const std::size_t blank = text.find(' ');
  const std::string kind = text.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  std::string answer;
  if (kind == "asking") {
    answer = "{\"asking\":";
    answer += xMonState.inMonitor && xCommandRunning() ? "true" : "false";
    answer += ",\"printed\":";
    std::string printed = resume ? held.substr(std::min(held.size(), held.find(' ') + 1)) : std::string();
    cutText(&printed, limit / 2);
    xAppendJsonString(&answer, printed);
    answer += '}';
  } else if (kind == "panes") answer = panes(rest, limit);
  else if (kind == "complete") answer = completion(rest);
  else if (kind == "receivers") {
    answer = "{";
    appendReceivers(&answer, rest);
    answer += '}';
  }
  else answer = "{\"error\":\"unknown view query\"}";

  if (resume) xResumeReplyCapture(resumeFor, held, resumeLimit);
  return answer;
}
