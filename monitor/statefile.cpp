// Save-State and Restore-State: the commands, their rows and the install
// function, and what the system is made of as the writer and the reader
// both see it (processes, type chains, formals).
//
// The file is written by statefile_write.cpp and read back, one xSet
// sub-command at a time, by statefile_read.cpp; statefile_impl.h is what
// the three share.
#include "monitor/statefile.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kernel/types.h"
#include "monitor/console.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/statefile_impl.h"
#include "platform/platform.h"
#include "predefined/reader.h"
#include "predefined/writer.h"

using namespace xstatefile;

namespace xstatefile {

// ---------------------------------------------------------------------------
// What the system is made of
// ---------------------------------------------------------------------------

namespace {

// Every process node in symbol-table order: the processes among a node's
// children first, then the children's subtrees in turn.
void collectProcesses(xEntityNode *node, std::vector<xProcessNode *> &out) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::Process) out.push_back(static_cast<xProcessNode *>(c));
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->kind != xEntityKind::Command) collectProcesses(c, out);
}

}  // namespace

std::vector<xProcessNode *> allProcesses() {
  std::vector<xProcessNode *> out;
  collectProcesses(&xSymbolTableRoot, out);
  return out;
}

std::vector<xEntityNode *> typeChain(xEntityNode *unit) {
  std::vector<xEntityNode *> chain;
  for (xEntityNode *u = unit; u && chain.size() < 64; u = xTypeChainNext(u)) chain.push_back(u);
  return chain;
}

std::vector<xVariableNode *> processFormals(xProcessNode *process) {
  std::vector<xEntityNode *> chain = typeChain(process);
  std::vector<xVariableNode *> formals;
  for (auto u = chain.rbegin(); u != chain.rend(); ++u)
    for (xEntityNode *c = (*u)->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::FormalParameter) formals.push_back(static_cast<xVariableNode *>(c));
  return formals;
}

std::vector<xVariableNode *> signalParameters(const xSignalNode *signal) {
  std::vector<xVariableNode *> params;
  for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

bool isOwnSort(const xTypeDescriptor *type) {
  const xTypeDescriptor *base = xResolveType(type);
  return base && base->sortClass == scOwn;
}

}  // namespace xstatefile

namespace {

// ---------------------------------------------------------------------------
// Save-State and Restore-State
// ---------------------------------------------------------------------------

void cmdSaveState(const char *, xCommandNode *) {
  xLogFile &log = xInteractionLog();
  if (log.active) {
    xPrint("Interaction Logfile is closed\n");
    xCloseLog(log, "Error closing Interaction Logfile\n");
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, "sta")) return;
  xSkipWord();
  const std::string &text = xStateText();
  const bool console = file == xPlatformConsoleFile();
  bool failed = !console && !xPlatformFileWrite(file, text.data(), text.size());
  if (console) xPrint(text.c_str());
  else if (!xPlatformFileClose(file)) failed = true;
  if (failed) xPrint("Error closing State file\n");
}

bool inTransition(const xProcessInstance *p) {
  if (!p) return false;
  if (p->InTransition) return true;
  return p->ActiveSrv && p->ActiveSrv->InTransition;
}

// Stops an instance for a restore; false when it is inside a transition or
// a procedure.
bool stopForRestore(xProcessInstance *p) {
  bool busy = p->InTransition || p->activeProcedure;
  for (xServiceInstance *s = p->Services; s; s = s->next) busy = busy || s->InTransition || s->activeProcedure;
  if (busy) {
    xPrint("Stop command on the executing process may not be used\n");
    return false;
  }
  // The selected signal stays in the port: the stop releases it there with
  // its parameters (taken out first, its parameters would be lost).
  ++xSuppressTrace;
  if (p->Services) {
    const xPId self = p->Self;
    while (xPIdIsCurrent(self) && p->Services) {
      p->ActiveSrv = p->Services;
      xStopInstance(p);
    }
  } else {
    xStopInstance(p);
  }
  --xSuppressTrace;
  return true;
}

// A state file is restored only when it can be: it must end with its
// "xSet RestoreDone" line (a file cut short, or a directory, which reads as
// nothing, would leave the restore open and the monitor silent), and no
// line may be longer than a command line (the include reader would drop
// its rest).  Read ahead once, before anything is stopped, so that a file
// that is refused leaves the system as it was.
bool stateFileComplete(const char *name) {
  xPlatformFile *file = xPlatformFileOpen(name, xFileMode::Read);
  if (!file) {
    xPrintf("State file %s cannot be read\n", name);
    return false;
  }
  std::int32_t lineNumber = 1;
  std::size_t length = 0;
  std::string head;  // the first characters of the line, enough for the check
  bool done = false;
  for (int c = xPlatformFileGetChar(file);; c = xPlatformFileGetChar(file)) {
    if (c < 0 || c == '\n') {
      std::size_t b = head.find_first_not_of(" \t");
      std::size_t e = head.find_last_not_of(" \t\r");
      const std::string line = b == std::string::npos ? std::string() : head.substr(b, e - b + 1);
      if (line.size() > 4 && strncasecmp(line.c_str(), "xSet", 4) == 0 && (line[4] == ' ' || line[4] == '\t') &&
          line.substr(line.find_first_not_of(" \t", 4)) == "RestoreDone")
        done = true;
      if (c < 0) break;
      ++lineNumber;
      length = 0;
      head.clear();
      continue;
    }
    if (++length >= static_cast<std::size_t>(xLineSize)) {
      xPlatformFileClose(file);
      xPrintf("State file %s, line %d: longer than %d characters, not restored\n", name, lineNumber,
              xLineSize - 1);
      return false;
    }
    if (head.size() < 64) head += static_cast<char>(c);
  }
  xPlatformFileClose(file);
  if (lineNumber == 1 && length == 0) xPrintf("State file %s is empty or cannot be read, not restored\n", name);
  else if (!done) xPrintf("State file %s, line %d: ends without xSet RestoreDone, not restored\n", name, lineNumber);
  return done;
}

void cmdRestoreState(const char *, xCommandNode *) {
  if (inTransition(xRunningInstance())) {
    xPrint("Command not possible when in transition\n");
    return;
  }
  if (xIncludeDepth() >= xMaxIncludeDepth) {
    xPrint("Too many nested include files, maximum is 20\n");
    return;
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, true, name, "sta")) return;
  if (file != xPlatformConsoleFile() && !stateFileComplete(name)) {
    xPlatformFileClose(file);
    return;
  }
  xRestoreInProgress = 1;
  xReleaseReadRefs();
  beginRestore(name);
  bool allStopped = true;
  for (xProcessNode *process : allProcesses()) {
    // The newest instance heads the list: stopping from the head keeps each
    // stop from walking the list.
    xProcessInstance *keep = nullptr;
    while (xProcessInstance *p = keep ? keep->nextInProcess : process->activeList) {
      if (!stopForRestore(p)) {
        allStopped = false;
        keep = p;
      }
    }
    process->nextInstanceNumber = 1;
  }
  if (!allStopped) {
    xRestoreInProgress = 0;
    xPrint("All PId's not stopped, please restart simulation\n");
    xPlatformFileClose(file);
    return;
  }
  xCurrentScope = xScope{nullptr, nullptr, nullptr};
  xSkipWord();
  xSkipLine();
  xClearLine();
  xPushInclude(file, name);
}

// Ends a transition that stopped inside (a procedure frame, a service in
// transition) so that the instance can be stopped: its frames are released
// innermost first.  Used only where the whole system is replaced at once.
void endStoppedTransition(xProcessInstance *p) {
  auto unwind = [p] {
    while (xInnermostProcedure(p)) xReturnProcedure(p);
  };
  xServiceInstance *active = p->ActiveSrv;
  for (xServiceInstance *s = p->Services; s; s = s->next) {
    p->ActiveSrv = s;
    unwind();
    s->InTransition = 0;
  }
  p->ActiveSrv = active;
  unwind();
  p->InTransition = 0;
}

const xCommandRow kRows[] = {
    {xCmd::SaveState, cmdSaveState},
    {xCmd::RestoreState, cmdRestoreState},
    {xCmd::XSet, cmdXSet},
};

}  // namespace

xCommandRows xStateCommands() { return kRows; }

bool xRestoreStateText(const std::string &text) {
  xPlatformFile *file = xPlatformMemoryFile(text.data(), text.size());
  if (!file) return false;
  xRestoreInProgress = 1;
  xReleaseReadRefs();
  beginRestore("");
  for (xProcessNode *process : allProcesses()) {
    while (xProcessInstance *p = process->activeList) {
      endStoppedTransition(p);
      stopForRestore(p);
    }
    process->nextInstanceNumber = 1;
  }
  xCurrentScope = xScope{nullptr, nullptr, nullptr};
  const std::int32_t depth = xIncludeDepth();
  const xSavedLine line = xSaveLine();
  xClearLine();
  xPushInclude(file, "");
  char word[xTokenSize];
  while (xRestoreInProgress && xIncludeDepth() > depth) {
    const std::int32_t kind = xGetToken(word);
    if (kind == xxEoln) continue;
    if (kind != xxId || !xDispatchCommand(word)) xSkipLine();
    else xSkipToNextCommand();
  }
  const bool done = !xRestoreInProgress;
  xRestoreInProgress = 0;
  xCloseIncludesAbove(depth);
  xRestoreLine(line);
  return done;
}

void xInstallStateCommands() {
  xWriter.saveRefEncoder = encodeReference;
  static xReaderInput input;
  if (const xReaderInput *current = xGetReaderInput()) {
    input = *current;
    input.readRestoreRef = readRestoreRef;
    xSetReaderInput(&input);
  }
}
