/*
 * Turns the two text logs on and off, and keeps a list of signal logs that each follow one unit or
 * one process instance. The on and off commands share one pair of helpers, which take the log
 * record and the messages to print. A signal-log command asks for a unit and a file, writes a
 * heading and adds an entry to the shared list; listing and closing address entries by their
 * position in it. Output comes from the kernel hook set by xInstallLogs: each reported signal is
 * tested against the entries in turn and written to those that match.
 */
#include "monitor/logs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/pid.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "monitor/console.h"
#include "monitor/files.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/trace.h"
#include "monitor/trace_settings.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "predefined/writer.h"

namespace {

// ---------------------------------------------------------------------------
// Interaction and command logs
// ---------------------------------------------------------------------------

void logOn(xLogFile &log, const char *extension, const char *alreadyActive) {
  if (log.active) {
    xPrint(alreadyActive);
    return;
  }
  // With nothing more on the command line, a name left from an earlier log is reopened in append
  // mode, so the new output follows the old. If that open fails, control falls through to the file
  // question.
  if (xAtEndOfLine() && log.name[0] && std::strcmp(log.name, "stdout") != 0) {
    log.file = xPlatformFileOpen(log.name, xFileMode::Append);
    if (log.file) {
      log.active = true;
      log.console = false;
      return;
    }
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, extension)) return;
  // A longer name is cut so that the terminator still fits in the record.
  const std::size_t keep = std::min(std::strlen(name), sizeof log.name - 1);
  std::memcpy(log.name, name, keep);
  log.name[keep] = '\0';
  log.console = file == xPlatformConsoleFile();
  // A log on the console holds no file pointer, so code that uses the record must look at the
  // console flag before the file.
  log.file = log.console ? nullptr : file;
  log.active = true;
}

void logOff(xLogFile &log, const char *notActive, const char *closeError) {
  if (!log.active) {
    xPrint(notActive);
    return;
  }
  xCloseLog(log, closeError);
}

void cmdLogOn(const char *, xCommandNode *) {
  // logOn returns nothing, so comparing the state before and after tells whether this command
  // turned the log on; the notice is left out if it was already active or the question was not
  // answered.
  const bool wasActive = xInteractionLog().active;
  logOn(xInteractionLog(), "log", "Log is already active\n");
  if (!wasActive && xInteractionLog().active && std::strcmp(xInteractionLog().name, "xNoEcho.log") == 0)
    xPrint("No output on console. Give log-off to restore output.\n");
}
void cmdLogOff(const char *, xCommandNode *) {
  logOff(xInteractionLog(), "Log is not active\n", "Error closing Interaction Logfile\n");
}
void cmdCommandLogOn(const char *, xCommandNode *) {
  logOn(xCommandLogFile(), "com", "Command Log is already active\n");
}
void cmdCommandLogOff(const char *, xCommandNode *) {
  logOff(xCommandLogFile(), "Command Log is not active\n", "Error closing Command Logfile\n");
}

// ---------------------------------------------------------------------------
// Signal logs
// ---------------------------------------------------------------------------

struct SignalLog {
  // cmdSignalLog sets either unit or instance and leaves the other null; a null unit makes
  // unitMatches accept the signal, and the instance test in logSignal then decides.
  xEntityNode *unit = nullptr;
  xProcessInstance *instance = nullptr;
  xOutFile file;
  char name[256] = "";  // the file name, cut to 255 characters
};

// The list owns its entries: whoever removes one must close its file and delete it.
std::vector<SignalLog *> &signalLogs() {
  static auto *logs = new std::vector<SignalLog *>;  // for the whole run
  return *logs;
}

// Climbs the parent chain, starting with the node itself, so a block contains itself and its
// nested blocks; a null node gives false.
bool inside(const xEntityNode *node, const xEntityNode *block) {
  for (; node; node = node->parent)
    if (node == block) return true;
  return false;
}

const xEntityNode *processOf(xPId pid) {
  xProcessInstance *inst = xPIdInstance(pid);
  return inst ? inst->process : nullptr;
}

bool unitMatches(const SignalLog &log, xSignalInstance *s, xEntityNode **path, std::int32_t length) {
  if (!log.unit) return true;
  switch (log.unit->kind) {
    case xEntityKind::System:
      return true;
    case xEntityKind::Block:
      // One end within the block is enough, so signals entering or leaving it are logged as well
      // as internal ones.
      return inside(processOf(s->sender), log.unit) || inside(processOf(s->receiver), log.unit);
    case xEntityKind::Process:
      return processOf(s->sender) == log.unit || processOf(s->receiver) == log.unit;
    default: {
      xEntityNode *route[xMaxPathLength + 1];
      // Without a path from the caller, one is worked out here for an ordinary signal, with the
      // environment process standing in for an end that has no instance. For other kinds the
      // length stays at zero or less, the loop below does not run and the signal is not logged.
      if (length <= 0 && s->signal->kind == xEntityKind::Signal) {
        const xEntityNode *from = processOf(s->sender);
        const xEntityNode *to = processOf(s->receiver);
        xCheckPath(s->signal, const_cast<xEntityNode *>(from ? from : &xEnvProcessNode),
                   const_cast<xEntityNode *>(to ? to : &xEnvProcessNode), nullptr, route, &length);
        path = route;
      }
      // A channel or route may have a second node for the opposite direction; comparing both logs
      // traffic either way.
      const xEntityNode *reverse = static_cast<const xPathNode *>(log.unit)->reverse;
      // The search starts at index 1, so the first path entry is not compared: with length 3,
      // entries 1 and 2 are.
      for (std::int32_t i = 1; i < length; ++i)
        if (path[i] == log.unit || (reverse && path[i] == reverse)) return true;
      return false;
    }
  }
}

void logSignal(xSignalInstance *s, std::int32_t found, xEntityNode **path, std::int32_t length) {
  // The empty-list test comes first, which keeps the installed hook cheap while no signal log
  // exists.
  if (signalLogs().empty() || found != 1 || xIsNullPId(s->sender) || xIsNullPId(s->receiver)) return;
  for (SignalLog *log : signalLogs()) {
    if (!unitMatches(*log, s, path, length)) continue;
    if (log->instance && !xEqPId(log->instance->Self, s->sender) && !xEqPId(log->instance->Self, s->receiver))
      continue;
    xTextBuffer *b = xtbNew(200);
    xWriteValue(b, &xSysD.Now, &xTypeTime);
    xtbPutFormat(b, 300, " %s from %s", s->signal->name, xPIdText(s->sender).c_str());
    xtbPutFormat(b, 300, " to %s\n", xPIdText(s->receiver).c_str());
    bool first = true;
    // Parameter values lie inside the signal instance at the byte offsets given by their nodes.
    // Two parameters 5 and 7 give a second line "Parameter(s) : 5, 7"; a signal without parameters
    // gets no second line.
    for (xEntityNode *c = s->signal->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::SignalParameter) continue;
      auto *v = static_cast<xVariableNode *>(c);
      xtbPut(b, first ? "Parameter(s) : " : ", ", 0);
      first = false;
      xWriteValue(b, reinterpret_cast<const char *>(s) + v->offset, v->typeDescriptor);
    }
    if (!first) xtbPut(b, "\n", 0);
    xtbTerminate(b);
    log->file.write(xtbText(b));
    xtbFree(&b);
  }
}

void cmdSignalLog(const char *, xCommandNode *) {
  const xUnitAnswer answer =
      xAskUnit(xMaskOf(xEntityKind::Channel) | xMaskOf(xEntityKind::Signalroute));
  if (answer.kind != xUnitAnswer::Unit && answer.kind != xUnitAnswer::Instance) return;
  std::string unitText;
  if (answer.kind == xUnitAnswer::Unit) {
    // These kinds must agree with unitMatches, whose default branch casts the unit to a path node;
    // a further kind admitted here needs its own case there.
    switch (answer.unit->kind) {
      case xEntityKind::System:
      case xEntityKind::Block:
      case xEntityKind::Process:
      case xEntityKind::Channel:
      case xEntityKind::Signalroute:
        break;
      default:
        xPrintf("Not possible to set signallog on %s\n", xEntityClassWord(answer.unit->kind));
        return;
    }
    unitText = std::string(xEntityClassWord(answer.unit->kind)) + " " + xEntityText(answer.unit);
  } else {
    unitText = "PId " + xPIdText(answer.instance->Self);
  }
  xPrintf("%s\n", unitText.c_str());
  // The entry is created before the question because the file is opened directly into it, and it
  // joins the list only after the heading is written, so the hook never meets an entry without an
  // open file.
  auto *log = new SignalLog;
  char name[xFileNameSize];
  if (!xAskOutFile(&log->file, name, "log")) {
    delete log;
    return;
  }
  log->unit = answer.kind == xUnitAnswer::Unit ? answer.unit : nullptr;
  log->instance = answer.kind == xUnitAnswer::Instance ? answer.instance : nullptr;
  const std::size_t keep = std::min(std::strlen(name), sizeof log->name - 1);
  std::memcpy(log->name, name, keep);
  log->name[keep] = '\0';
  char head[1200];
  std::snprintf(head, sizeof head, "Signal log for system %s with unit %s on file %s\n", xSystemName(),
                unitText.c_str(), log->name);
  log->file.write(head);
  signalLogs().push_back(log);
  xPrint("New signal log was defined\n");
}

void cmdCloseSignalLog(const char *, xCommandNode *) {
  auto &logs = signalLogs();
  if (logs.empty()) {
    xPrint("No signal log defined\n");
    return;
  }
  const std::int32_t entry = xAskEntry("Signal log entry : ", static_cast<std::int32_t>(logs.size()));
  if (entry < 1) return;
  SignalLog *log = logs[static_cast<std::size_t>(entry - 1)];
  // Entries are numbered from 1, so entry 2 of 3 is index 1, and the former entry 3 becomes entry
  // 2. The entry leaves the list even if closing its file fails.
  logs.erase(logs.begin() + (entry - 1));
  if (!log->file.close()) xPrint("Error closing signal log file\n");
  delete log;
  xPrint("Signal log was closed\n");
}

void cmdListSignalLog(const char *, xCommandNode *) {
  auto &logs = signalLogs();
  if (logs.empty()) {
    xPrint("No signal log defined\n");
    return;
  }
  std::int32_t number = 0;
  for (const SignalLog *log : logs) {
    xPrintf("\n%d\n", ++number);
    if (log->unit)
      xPrintf("Unit name : %s %s\n", xEntityClassWord(log->unit->kind), xEntityText(log->unit).c_str());
    if (log->instance) xPrintf("Unit name : PId %s\n", xPIdText(log->instance->Self).c_str());
    xPrintf("File name : %s\n", log->name);
  }
}

// The log commands.
const xCommandRow kRows[] = {
    {xCmd::LogOn, cmdLogOn},
    {xCmd::LogOff, cmdLogOff},
    {xCmd::CommandLogOn, cmdCommandLogOn},
    {xCmd::CommandLogOff, cmdCommandLogOff},
    {xCmd::SignalLog, cmdSignalLog},
    {xCmd::CloseSignalLog, cmdCloseSignalLog},
    {xCmd::ListSignalLog, cmdListSignalLog},
};

}  // namespace

void xCloseSignalLogs() {
  for (SignalLog *log : signalLogs()) {
    log->file.close();
    delete log;
  }
  // The pointers were just deleted; emptying the list keeps the hook from using them and makes a
  // repeated call harmless.
  signalLogs().clear();
}

xCommandRows xLogCommands() { return kRows; }

void xInstallLogs() {
  // Closing first means a repeated installation starts with an empty list; the interaction and
  // command logs are not touched.
  xCloseSignalLogs();
  xHooks.logSignal = logSignal;
}
