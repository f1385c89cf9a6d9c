// The command modules of the monitor, one line per module: its command rows
// and what it installs at start (entries in the kernel's hook table, the
// value reader's input).  Installation runs in this order; the command
// table takes its order from the command list (command_list.h), not from
// here.
#include "monitor/breakpoint.h"
#include "monitor/change.h"
#include "monitor/commands.h"
#include "monitor/coverage.h"
#include "monitor/examine.h"
#include "monitor/facilities.h"
#include "monitor/exec.h"
#include "monitor/monitor.h"
#include "monitor/scope.h"
#include "monitor/state.h"
#include "monitor/trace.h"
#include "msc/msc_log.h"
#include "toolcom/services.h"

std::span<const xCommandModule> xCommandModules() {
  static const xCommandModule modules[] = {
      {xLoopCommands, nullptr},
      {xTraceCommands, xInstallTrace},
      {xExecutionCommands, xInstallExecutionControl},
      {xScopeCommands, nullptr},
      {xExamineCommands, nullptr},
      {xChangeCommands, xInstallChangeCommands},
      {xMscCommands, xResetMscLog},
      {xBreakpointCommands, xInstallBreakpoints},
      {xStateCommands, xInstallStateCommands},  // after the change commands: extends their reader input
      {xCoverageCommands, xInstallCoverage},
      {xFacilityCommands, xInstallFacilities},
      {xServiceCommands, xInstallServices},
  };
  return modules;
}
