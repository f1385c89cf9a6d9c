// The command modules of the monitor.  Each installs its command actions
// with xSetCommandAction and, where it reports kernel events, its entries in
// the kernel's hook table.  One line per module.
#include "monitor/change.h"
#include "monitor/examine.h"
#include "monitor/exec.h"
#include "monitor/monitor.h"
#include "monitor/trace.h"

void xInstallCommandModules() {
  xInstallTrace();
  xInstallExecutionControl();
  xInstallExamineCommands();
  xInstallChangeCommands();
}
