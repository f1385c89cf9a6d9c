#include "app/wiring.h"

#include "kernel/hooks.h"
#include "monitor/breakpoints.h"
#include "monitor/commands.h"
#include "monitor/console.h"
#include "monitor/coverage.h"
#include "monitor/delays.h"
#include "monitor/examine.h"
#include "monitor/help.h"
#include "monitor/history.h"
#include "monitor/input.h"
#include "monitor/instances.h"
#include "monitor/logs.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/run.h"
#include "monitor/scope.h"
#include "monitor/signals.h"
#include "monitor/statefile.h"
#include "monitor/tool_port.h"
#include "monitor/trace.h"
#include "monitor/trace_settings.h"
#include "monitor/view_query.h"
#include "msc/msc_log.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "toolcom/services.h"
#include "toolcom/toollink.h"

namespace {

// The command modules, one line per module: its command rows and what it
// installs at start (entries in the kernel's hook table, the value
// reader's input).  Installation runs in this order; the command table
// takes its order from the command list, not from here.
constexpr xCommandModule kModules[] = {
    {xLoopCommands, xInstallReaderInput},  // the value reader reads the command line
    {xTraceCommands, xInstallTrace},
    {xExecutionCommands, xInstallExecutionControl},
    {xScopeCommands, nullptr},
    {xExamineCommands, nullptr},
    {xInstanceCommands, nullptr},
    {xSignalCommands, nullptr},
    {xMscCommands, xResetMscLog},
    {xBreakpointCommands, xInstallBreakpoints},
    {xStateCommands, xInstallStateCommands},  // after the loop's line: extends the reader input
    {xLogCommands, xInstallLogs},
    {xCoverageCommands, nullptr},
    {xHelpCommands, nullptr},
    {xDelayCommands, xInstallDelays},
    {xServiceCommands, xInstallServices},
    {xHistoryCommands, xInstallHistory},  // last: its first snapshot is the system as started
};

// At exit the MSC log is ended before the other logs close.
void closeLogs() {
  xStopMscLogAtExit();
  xCloseLogs();
}

// The program's end: logs closed, the tool link ended, then the exit.
void endProgram(std::int32_t status) {
  closeLogs();
  xEndToolLink();
  xPlatformExit(status);
}

bool linkConnected() { return xToolLink.connected != 0; }
bool replyWanted() { return xToolLink.commandAsker != 0; }
bool editorConnected() { return xToolLink.editorPid != 0; }

}  // namespace

std::span<const xCommandModule> xSimulatorModules() { return kModules; }

void xWireSimulator() {
  xInstallMonitorHooks();
  xSetCommandModules(kModules);
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.closeLogs = closeLogs;
  xHooks.exitProgram = endProgram;
  xHooks.startToolLink = xStartToolLink;
  xHooks.pollTools = xPollTools;

  // The monitor's view of the tool link.
  xMonTools = xMonitorToolPort{
      .connected = linkConnected,
      .uiAttached = xUiAttached,
      .uiOutput = xUiOutput,
      .uiReady = xUiReady,
      .uiCommandDone = xUiCommandDone,
      .waitForUiCommand = xWaitForUiCommand,
      .descriptor = xToolLinkDescriptor,
      .messageWaiting = xToolMessageWaiting,
      .replyWanted = replyWanted,
      .sendReply = xSendCapturedReply,
      .editorConnected = editorConnected,
      .breakpointsChanged = xSendBreakpointsToEditor,
      .convertFromEditor = xConvertFromEditor,
      .showCoverage = xShowCoverage,
      .helpDirectory = xRouterHelpDirectory,
      .firstEntry = xServicesFirstEntry,
  };
  // The tool link's view of the monitor and of the MSC log.
  // The history reads a signal from another tool again as the link read it.
  xHistoryEnvironmentReplay = xEnvironmentInput;
  xLinkMonitor = xToolLinkMonitor{xDeliverToolCommand, xCommandPending, xToolQuery, xMonitor, xMscEditorEnded,
                                  xViewQuery};
}
