#include "monitor/monitor.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/breakpoints.h"
#include "monitor/completion.h"
#include "monitor/run.h"
#include "monitor/delays.h"
#include "monitor/history.h"
#include "monitor/input.h"
#include "monitor/name_index.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/synonyms.h"
#include "monitor/trace.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "predefined/sorts.h"
#include "monitor/tool_port.h"

xMonitorState xMonState{};
xEntityNode CommandTable{xEntityKind::Command, nullptr, nullptr, nullptr, "CommandTable"};

namespace {

bool gStayInLoop = false;

// The transition that runs next: the first instance of the ready queue and
// its selected signal.
struct NextTransition {
  xProcessInstance *instance;
  xSignalInstance *signal;
  bool operator==(const NextTransition &) const = default;
};
NextTransition nextTransition() {
  xProcessInstance *first = xRunningInstance();
  return {first, first ? first->SignalEntry : nullptr};
}
bool gEnteredByInterrupt = false;
// Commands that run now (one reading the answer to a question among them).
int gCommandDepth = 0;

// --- the commands of the loop itself ---

void cmdExit(const char *typed, xCommandNode *node) {
  if (xNameMatch(typed, node->name) != xExactMatch && !xConfirm("Do you really want to exit program : ")) return;
  xPrint("Simulation terminated\n");
  if (xMonTools.uiAttached()) xMonTools.uiCommandDone();
  xExitProgram();
}

void cmdNow(const char *, xCommandNode *) {
  xPrintf("Now = %s\n", xValueAsText(&xSysD.Now, &xTypeTime).c_str());
}

void cmdShowVersions(const char *, xCommandNode *) {
  xPrintf("%s\n", xProgramBanner);
  xPrintf("%s\n", xLibraryBanner);
}

void cmdKeyboardPolling(const char *, xCommandNode *) {
  xMonState.keyboardPolling = !xMonState.keyboardPolling;
  xPrint(xMonState.keyboardPolling ? "Keyboard polling is now on\n" : "Keyboard polling is now off\n");
}

void cmdIncludeFile(const char *, xCommandNode *) {
  if (xIncludeDepth() >= xMaxIncludeDepth) {
    xPrint("Too many nested include files, maximum is 20\n");
    return;
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, true, name, "com")) return;
  xSkipWord();
  char token[xTokenSize];
  std::vector<std::string> parameters;
  for (;;) {
    const std::int32_t kind = xGetToken(token);
    if (kind == xxEoln || kind == xxEoF) {
      xUngetToken(kind, token);
      break;
    }
    if (static_cast<std::int32_t>(parameters.size()) < xMaxIncludeParameters) parameters.push_back(token);
  }
  xSkipLine();
  xClearLine();
  xPushInclude(file, name);
  for (std::size_t i = 0; i < parameters.size(); ++i)
    xSetIncludeParameter(static_cast<std::int32_t>(i + 1), parameters[i].c_str());
}

// The rows of the loop's own commands.
const xCommandRow kLoopRows[] = {
    {xCmd::Exit, cmdExit},
    {xCmd::Quit, cmdExit},
    {xCmd::ShowVersions, cmdShowVersions},
    {xCmd::IncludeFile, cmdIncludeFile},
    {xCmd::KeyboardPolling, cmdKeyboardPolling},
    {xCmd::Now, cmdNow},
};

// Runs the command's handler.
void runCommand(const char *typed, xCommandNode *node) {
  if ((node->entry->flags & xcfLinkOnly) && !xMonTools.connected()) {
    // Registered while connected; the contact was lost since.
    xPrint("No connection with the Vedevevare\n");
    xSkipToNextCommand();
    return;
  }
  ++gCommandDepth;
  node->action(typed, node);
  --gCommandDepth;
  // A command may have written any variable (Assign-Value, Restore-State,
  // Back, ...): the watches are looked at by the next step.
  xWatchedValuesMayHaveChanged();
}

// --- the loop ---

void firstEntry() {
  xPrintf("\nWelcome to the ZOD IVUVAVARE. Simulating system %s.\n", xSystemName());
  xMonState.entryState = 1;
  if (!CommandTable.firstChild) xBuildCommandTable();
  // The working directory of a controlling UI's organizer, and the
  // directory conversion of symbol references.
  const std::string directory = xMonTools.firstEntry();
  std::string error;
  if (!directory.empty()) xPlatformChangeDirectory(directory.c_str(), &error);
  if (xPlatformFile *init = xPlatformFileOpen("siminit.com", xFileMode::Read)) xPushInclude(init, "siminit.com");
}

void prompt() {
  const bool ui = xMonTools.uiAttached();
  const bool userInterrupt = gEnteredByInterrupt && !xMonState.breakFromDecision;
  if (!ui) {
    xPrint("\nCommand : ");
  } else if (!userInterrupt) {
    // The UI tool takes the prompt in two pieces.
    xPrint("\nCommand :");
    xPrint(" ");
  }
  if (xIncludeDepth() != 0) return;
  if (xMonState.entryState == 1) {
    xMonState.entryState = 2;
    if (ui) xMonTools.uiReady();
  } else if (userInterrupt) {
    gEnteredByInterrupt = false;
  } else if (ui) {
    gEnteredByInterrupt = false;
    xMonState.breakFromDecision = 0;
    xMonTools.uiCommandDone();
    xMonTools.uiReady();
  }
}

// The output of a command that a tool asked for (18107) goes back to it
// once the command has run.
void sendCapturedReply() {
  if (xReplyCaptureActive() && xMonTools.replyWanted()) xMonTools.sendReply(xStopReplyCapture());
}

// Reads the command word, with "?" help; false for an empty command.
bool readCommandWord(char *token, std::int32_t *kind) {
  *kind = xGetToken(token);
  if (*kind == xxQuestionMark) {
    *kind = xGetToken(token);
    if (*kind == xxQuestionMark || *kind == xxEoln) {
      // A second "?" on the line answers the question at once: "? ?"
      // lists every command.
      xPrint("Enter a command : ");
      if (*kind == xxEoln) *kind = xGetToken(token);
      if (*kind == xxQuestionMark) {
        xSkipLine();
        for (xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling) xPrintf("%s ", c->name);
        xPrint(": ");
        *kind = xGetToken(token);
      }
    }
  }
  return *kind != xxEoln;
}

void commandLoop() {
  gStayInLoop = true;
  char token[xTokenSize];
  while (gStayInLoop) {
    // A command asked for while the simulation ran has run now, unless it
    // is the one still pending.
    if (!xCommandPending()) sendCapturedReply();
    if (xAtEndOfLine()) {
      xSkipLine();
      prompt();
    }
    std::int32_t kind = xxEoln;
    bool command = false;
    {
      const xPromptCompletion completing(xCompletionSource{xCompletionSource::Kind::Commands});
      command = readCommandWord(token, &kind);
    }
    if (xMonState.continueAfterInterrupt) {
      xMonState.continueAfterInterrupt = 0;
      if (command) {
        gStayInLoop = false;
        xMonState.stopRequested = 0;
      }
    }
    if (!command) continue;
    if (kind == xxEoF) {
      xPrint("End-Of-File found, terminating ...\n\n");
      xExitProgram();
    }
    xCommandNode *node = xFindCommand(token, kind);
    if (!node) {
      if (!xAtEndOfLine()) xSkipLine();
      continue;
    }
    if (xHistoryRecords(static_cast<xCmd>(node->number))) {
      // The history keeps what the command read, to run it again.
      const xScope scope = xCurrentScope;
      const xTime now = xSysD.Now;
      const auto start = std::chrono::steady_clock::now();
      xBeginInputCapture();
      runCommand(token, node);
      xHistoryCommand(xEndInputCapture(), scope, now, start);
    } else {
      runCommand(token, node);
    }
    xSkipToNextCommand();
    if (xAtEndOfLine()) xSkipLine();
    // A command that resumes the simulation has run when the simulation
    // stops again: its output (the trace of the run) is sent then.
    if (gStayInLoop) sendCapturedReply();
  }
}

}  // namespace

void xLeaveCommandLoop() { gStayInLoop = false; }

bool xCommandRunning() { return gCommandDepth > 0; }

xCommandRows xLoopCommands() { return kLoopRows; }

namespace {
// Counts the builds of the command index.
std::uint64_t gCommandIndexBuilds = 0;

// The command table grouped by first letter, in table order; built again
// when commands were added.
const xNameIndex &commandIndex() {
  static xNameIndex index;
  static const xEntityNode *first = nullptr;
  static const xEntityNode *last = nullptr;
  if (CommandTable.firstChild != first || (last && last->nextSibling)) {
    ++gCommandIndexBuilds;
    index.clear();
    first = CommandTable.firstChild;
    last = nullptr;
    for (xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling) {
      index.add(c);
      last = c;
    }
  }
  return index;
}

// The word found last and its command: a command file gives the same
// command line after line.  Kept for a word that named one command, while
// the index it was found in stands.
struct LastCommand {
  std::uint64_t build = 0;  // 0: none
  char word[32] = "";
  xCommandNode *node = nullptr;
} gLastCommand;

xCommandNode *rememberCommand(const char *text, xCommandNode *node) {
  const std::size_t length = std::strlen(text);
  if (length < sizeof gLastCommand.word) {
    gLastCommand.build = gCommandIndexBuilds;
    std::memcpy(gLastCommand.word, text, length + 1);
    gLastCommand.node = node;
  }
  return node;
}
}  // namespace

xCommandNode *xFindCommand(const char *text, std::int32_t kind) {
  if (kind != xxId && kind != xxAt) return nullptr;
  const xNameIndex &index = commandIndex();
  if (gLastCommand.build == gCommandIndexBuilds && std::strcmp(gLastCommand.word, text) == 0) return gLastCommand.node;
  xCommandNode *candidate = nullptr;
  bool ambiguous = false;
  for (xEntityNode *c : index.candidates(text)) {
    const xNameMatchResult m = xNameMatch(text, c->name);
    if (m == xExactMatch) return rememberCommand(text, static_cast<xCommandNode *>(c));
    if (m == xAbbreviationMatch) {
      if (candidate) ambiguous = true;
      else candidate = static_cast<xCommandNode *>(c);
    }
  }
  if (ambiguous) {
    xPrint("Command was ambiguous, it might be an abbreviation of :\n");
    for (xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling)
      if (xNameMatch(text, c->name) == xAbbreviationMatch) xPrintf("%s ", c->name);
    xPrint("\n");
    return nullptr;
  }
  if (!candidate) {
    xPrintf("Command was not found: %s\n", text);
    return nullptr;
  }
  return rememberCommand(text, candidate);
}

bool xDispatchCommand(const char *word) {
  xCommandNode *node = xFindCommand(word, xxId);
  if (!node) return false;
  runCommand(word, node);
  return true;
}

void xInitMonitorDefaults() {
  // Ctrl-C, SIGTERM and SIGHUP are the monitor's to answer (stop a run, drop
  // a line, end through the normal exit).
  xPlatformCatchSignals();
  xResetInput();
  xMonState.keyboardPolling = 1;
  xResetExternalSynonyms();
}

void xInitMonitor() {
  const std::int32_t polling = xMonState.keyboardPolling;
  xMonState = xMonitorState{};
  xMonState.keyboardPolling = polling;
  xMonState.stopRequested = 1;
  xMonKernel.stopAfterError = 0;
  xMonKernel.proceedTarget = xMaxTime;
  xMonKernel.createdByMonitor = 0;
  xMonKernel.sentByMonitor = 0;
  xSaveInProgress = 0;
  xRestoreInProgress = 0;
  for (const xCommandModule &module : xCommandModules())
    if (module.install) module.install();
  if (!CommandTable.firstChild) xBuildCommandTable();
}

void xRequestDecisionBreak() {
  xMonState.interruptPending = 1;
  xMonState.breakFromDecision = 1;
}

void xMonitor() {
  bool interrupted = false;
  // Go-Forever or Proceed-To-Timer with nothing ready and no timer: nothing
  // can happen until input arrives.  Wait for it instead of spinning, and
  // stop when it comes, whether it is the interrupt key or a command line.
  // While connected, the wait also ends when a message arrives; it is
  // handled, and the main loop goes on (the message may have made an
  // instance ready, or delivered a command, which interrupts).
  if ((xMonState.goForever || xMonState.proceedMode == xProceedToTimer) && !xMonState.interruptPending && !xCommandPending() &&
      xInstanceListEmpty(&xSysD.readyQueue) && !xFirstTimer() && xWaitConsoleOrLink() &&
      xPlatformConsoleHasInput() && !xMonTools.uiAttached()) {
    const int c = xPlatformConsoleGetChar();  // the interrupt key is consumed
    if (c != '\n') xPlatformConsoleUngetChar(c);
    xMonState.interruptPending = 1;
  }
  // SIGTERM and SIGHUP end the program through its normal exit (the logs
  // keep every line); Ctrl-C stops the run.
  if (xPlatformTerminateRequested()) xExitProgram();
  if (xPlatformTakeInterrupt()) xMonState.interruptPending = 1;
  if (!xMonState.interruptPending && xMonState.keyboardPolling && xInterruptKeyPressed())
    xMonState.interruptPending = 1;
  xRestartKeyPolling();
  if (xMonState.interruptPending) {
    xMonState.stopRequested = 1;
    xMonState.interruptPending = 0;
    interrupted = true;
    if (xMonState.continueMode) xMonState.continueAfterInterrupt = 1;
    else xPrint("\nExecution interrupted by user\n");
    if (!xMonState.breakFromDecision) xCloseAllIncludes();
    if (xProcessInstance *first = xRunningInstance()) xTransitionDescription(first, "");
  }
  const bool readyEmpty = xInstanceListEmpty(&xSysD.readyQueue);
  if (xMonState.proceedMode == xProceedNone && !xMonState.goForever && readyEmpty && !xFirstTimer())
    xMonState.stopRequested = 1;
  if (xMonState.proceedMode == xProceedUntilTime && xTimeLE(xMonKernel.proceedTarget, xSysD.Now)) {
    xMonState.stopRequested = 1;
    xMonKernel.proceedTarget = xMaxTime;
    xMonState.proceedMode = xProceedNone;
  }
  if (xMonState.proceedMode == xProceedToTimer && readyEmpty && xFirstTimer()) {
    xSysD.Now = xFirstTimer()->expiry;
    xMonState.stopRequested = 1;
    xMonState.proceedMode = xProceedNone;
  }
  if (xMonKernel.stopAfterError) {
    xMonKernel.stopAfterError = 0;
    xMonState.stopRequested = 1;
  }
  if (xBreakpointsBeforeTransition()) xMonState.stopRequested = 1;
  if (!xMonState.stopRequested) {
    xPlanStopChecksBeforeTransition();
    xChargeTransitionStart();
    return;
  }

  // The command loop.
  gEnteredByInterrupt = interrupted;
  if (xMonState.entryState == 0) firstEntry();
  for (;;) {
    if (!xMonState.continueAfterInterrupt) {
      xMonKernel.proceedTarget = xMaxTime;
      xMonState.proceedMode = xProceedNone;
      xMonState.goForever = 0;
      xMonState.stepSymbolCount = xMonState.stepStatementCount = 0;
      xMonState.nextSymbolCount = xMonState.nextStatementCount = 0;
      xMonState.finishPending = xMonState.savedDepth = 0;
      xMonState.nextVisible = 0;
    }
    xMonState.inMonitor = 1;
    xSetDefaultScope();
    const NextTransition checked = nextTransition();
    commandLoop();
    xMonState.inMonitor = 0;
    xHistoryResume();
    // The breakpoints were asked about the transition that was first when
    // the monitor stopped.  One that became first while the monitor ran (a
    // signal sent by a command, a rearranged queue) would otherwise start
    // unasked: ask now, and stop again before it when one fires.
    if (nextTransition() == checked || !xBreakpointsBeforeTransition()) break;
    xMonState.stopRequested = 1;
  }
  xChargeTransitionStart();
}

void xDeliverToolCommand(const char *text, bool fromUiTool) {
  // A held piece of a line of the UI tool is continued as well.
  std::string pending = xPendingCommandText();
  if (xCommandPending()) {
    xPrint("******* Previous command is lost:\n");
    xPrint(pending.c_str());
  }
  std::string combined = pending;
  if (!combined.empty()) combined += " ";
  combined += text ? text : "";
  if (combined.size() >= static_cast<std::size_t>(xLineSize)) {
    xPrint("******* Command too long\n");
    xPrint(text ? text : "");
    combined.resize(xLineSize - 1);
    combined.back() = '\n';
  }
  const bool complete = !combined.empty() && combined.back() == '\n';
  if (!fromUiTool && !complete) combined += "\n";
  if (fromUiTool && !complete) {
    // Pieces of a line from the user-interface tool wait for its end.
    xHoldCommandPiece(combined.c_str());
    return;
  }
  xSetPendingCommand(combined.c_str());
}

namespace {
std::string answerQuery(const std::string &query, std::int32_t requester, std::size_t wholeLimit);
}  // namespace

std::string xToolQuery(const char *text, std::int32_t length, std::int32_t requester,
                       std::size_t wholeLimit) {
  if (!text || length <= 0) return "Empty message";
  std::string query(text, static_cast<std::size_t>(length));
  query.back() = '\0';
  query.resize(std::strlen(query.c_str()));
  if (query.empty() || query[0] != '[') {
    // A tool that still waits for the output of an earlier command gets
    // what was captured so far rather than nothing.
    sendCapturedReply();
    xStartReplyCapture(requester, wholeLimit);
    xDeliverToolCommand(query.c_str(), false);
    return std::string();  // the reply follows when the command has run
  }
  // A query is answered at once; the capture of a command that has not run
  // yet goes on after it.
  const bool resume = xReplyCaptureActive();
  const std::int32_t resumeFor = xReplyRequester();
  const std::size_t resumeLimit = xReplyWholeLimit();
  const std::string held = resume ? xStopReplyCapture() : std::string();
  std::string reply = answerQuery(query, requester, wholeLimit);
  if (resume) xResumeReplyCapture(resumeFor, held, resumeLimit);
  return reply;
}

namespace {
std::string answerQuery(const std::string &query, std::int32_t requester, std::size_t wholeLimit) {
  xStartReplyCapture(requester, wholeLimit);
  const char digit = query.size() > 1 ? query[1] : '\0';
  if (digit < '1' || digit > '4') return xStopReplyCapture();
  xBeginInternalString(query.c_str() + 2);
  const xKindMask sortMask = xMaskOf(xEntityKind::Sort) | xMaskOf(xEntityKind::Syntype);
  if (digit == '1') {
    xEntityNode *n = xAskEntity("Signal name : ",
                                xMaskOf(xEntityKind::Timer) | xMaskOf(xEntityKind::Signal) |
                                    xMaskOf(xEntityKind::RPCSignal) | xMaskOf(xEntityKind::RemoteProcedure),
                                &xSymbolTableRoot, false, nullptr);
    if (n && n->kind == xEntityKind::RemoteProcedure) n = n->nextSibling;
    int position = 1;
    for (xEntityNode *c = n ? n->firstChild : nullptr; c; c = c->nextSibling, ++position) {
      auto *param = static_cast<xVariableNode *>(c);
      xPrintf("%d.(%s)\n", position, param->sort ? param->sort->name : "");
    }
  } else {
    xEntityNode *n = xAskEntity("Sort name : ", sortMask, &xSymbolTableRoot, false, nullptr);
    auto *sort = static_cast<xSortNode *>(n);
    const xTypeDescriptor *type = sort ? sort->typeDescriptor : nullptr;
    if (type && digit == '2') {
      std::vector<unsigned char> zero(static_cast<std::size_t>(type->valueSize > 0 ? type->valueSize : 1), 0);
      xPrint(xValueAsText(zero.data(), type).c_str());
    } else if (type && digit == '3') {
      while (type->sortClass == scSyntype) type = static_cast<const xSyntypeDescriptor *>(type)->parent;
      xListEntities(xMaskOf(xEntityKind::Literal), type->sortNode ? type->sortNode : n, nullptr, false);
    } else if (type && digit == '4') {
      const xTypeDescriptor *t = xResolveType(type);
      if (t->sortClass == scStruct) {
        auto *st = static_cast<const xStructDescriptor *>(t);
        xPrint("(.\n.)\n");
        for (std::int32_t i = 0; i < st->componentCount; ++i)
          xPrintf("%s.(%s)\n", st->components[i].name, xSortTableName(st->components[i].type));
      } else if (t->sortClass == scArray || t->sortClass == scCarray) {
        auto *ar = static_cast<const xArrayDescriptor *>(t);
        xPrint("(: \n :)\n");
        for (std::int32_t i = 0; i < ar->length; ++i)
          xPrintf("%ld.(%s)\n", static_cast<long>(i) + ar->lowest, xSortTableName(ar->element));
      }
    }
  }
  xEndInternalString();
  return xStopReplyCapture();
}
}  // namespace

const char *xSystemName() {
  for (xEntityNode *n = xSymbolTableRoot.firstChild; n; n = n->nextSibling)
    if (n->kind == xEntityKind::System) return n->name;
  return "";
}

void xInstallMonitorHooks() {
  xHooks.initMonitorDefaults = xInitMonitorDefaults;
  xHooks.initMonitor = xInitMonitor;
  xHooks.monitor = xMonitor;
  xHooks.print = xPrint;
  xHooks.closeLogs = xCloseLogs;
  xHooks.pidText = xPIdTextInto;
}
