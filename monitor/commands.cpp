#include "monitor/commands.h"

#include <cstring>

#include "kernel/alloc.h"
#include "monitor/monitor.h"
#include "monitor/tool_port.h"

namespace {

// The command table in its fixed order.
const char *const kOrder[] = {
    "Help", "News", "Exit", "Quit", "Show-Versions", "Include-File", "@", "Print-Coverage-Table",
    "Clear-Coverage-Table", "Show-Coverage-Viewer", "Set-Trace", "Reset-Trace", "List-Trace-Values",
    "Set-GR-Trace", "Reset-GR-Trace", "List-GR-Trace-Values", "Show-Next-Symbol",
    "Show-Previous-Symbol", "Show-C-Line-Number", "GR-Conversion", "Set-MSC-Trace",
    "Reset-MSC-Trace", "List-MSC-Trace-Values", "Start-Interactive-MSC-Log", "Start-Batch-MSC-Log",
    "Stop-MSC-Log", "List-MSC-Log", "Define-MSC-Trace-Channels", "Go", "Go-Forever",
    "Proceed-Until", "Proceed-To-Timer", "Next-Transition", "Next-Visible-Transition",
    "Next-Symbol", "Next-Statement", "Step-Symbol", "Step-Statement", "Finish",
    "Rearrange-Ready-Queue", "Now", "Scope", "Set-Scope", "Stack", "Up", "Down", "List-Ready-Queue",
    "List-Timer", "List-Process", "List-Input-Port", "Examine-PId", "Examine-Variable",
    "Display-Array-With-Index", "Examine-Signal-Instance", "Examine-Timer-Instance", "Print-Paths",
    "SymbolTable", "ASN1-Value-Notation", "SDL-Value-Notation", "REF-Address-Notation",
    "REF-Value-Notation", "REF-Deref-Value-Notation", "Define-Integer-Output-Mode",
    "Detailed-Exa-Var", "Breakpoint-Transition", "Breakpoint-Output", "Breakpoint-Variable",
    "Breakpoint-At", "Remove-Breakpoint", "Remove-All-Breakpoints", "List-Breakpoints",
    "Save-Breakpoints", "Show-Breakpoint", "Remove-At", "Output-To", "Output-Via", "Output-None",
    "Output-From-Env", "Start-SDL-Env", "Stop-SDL-Env", "Call-SDL-Env", "Start-QDR-Env",
    "Stop-QDR-Env", "Call-QDR-Env", "Start-VORN-Com", "VORN-Channel", "Start-UI", "Signal-Log",
    "Close-Signal-Log", "List-Signal-Log", "Log-On", "Log-Off", "Command-Log-On", "Command-Log-Off",
    "Output-Internal", "Nextstate", "Create", "Stop", "Set-Timer", "Reset-Timer", "Assign-Value",
    "Remove-Signal-Instance", "Rearrange-Input-Port", "Start-VadAR", "Define-Continue-Mode",
    "Connect-To-Editor", "Disconnect-Editor", "Cd", "List-Delay", "Define-Delay", "Save-Delay",
    "Define-At-Delay", "Remove-Delay", "Performance-Simulation", "Save-State", "Restore-State",
    "xSet",
};
static_assert(sizeof kOrder / sizeof kOrder[0] == xCommandCount, "the command table has 117 names");

std::span<const xCommandModule> gModules;

}  // namespace

std::span<const char *const> xCommandOrder() { return kOrder; }

void xSetCommandModules(std::span<const xCommandModule> modules) { gModules = modules; }
std::span<const xCommandModule> xCommandModules() { return gModules; }

// Every command of the table is built; a command added to the table before
// its module would get a row here, marked xcfNotBuilt.
xCommandRows xNotBuiltCommands() { return {}; }

const xCommandRow *xCommandRowNamed(const char *name) {
  for (const xCommandModule &module : xCommandModules())
    for (const xCommandRow &row : module.rows())
      if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

void xAddCommand(const xCommandRow &row) {
  auto *node = new xCommandNode{};
  node->kind = xEntityKind::Command;
  node->parent = &CommandTable;
  node->name = strdup(row.name);
  if (!node->name) xOutOfMemory();
  node->number = static_cast<std::int32_t>(row.number);
  node->row = &row;
  xEntityNode **last = &CommandTable.firstChild;
  while (*last) last = &(*last)->nextSibling;
  *last = node;
}

void xBuildCommandTable() {
  for (const char *name : kOrder) {
    const xCommandRow *row = xCommandRowNamed(name);
    if (row && (!(row->flags & xcfLinkOnly) || xMonTools.connected())) xAddCommand(*row);
  }
}
