/*
 * Expands the command list into a constant table and joins it, number by number, to the handlers
 * in the modules' rows, which yields the linked nodes under CommandTable. The modules must be set
 * before the table is built, because rows and link state are read at that moment. An entry without
 * a row gets no node.
 */
#include "monitor/commands.h"

#include <cstring>
#include <iterator>

#include "kernel/alloc.h"
#include "monitor/monitor.h"
#include "monitor/tool_port.h"

namespace {

// The list as a table.  The words a command asks are spelled without their
// enum's name in the list.
using enum xCommandArg;
constexpr xCommandEntry kList[] = {
#define SDLSIM_COMMAND_ENTRY(id, number, name, availability, ...) \
  {name, xCmd::id, xcf##availability, {__VA_ARGS__}},
    SDLSIM_COMMANDS(SDLSIM_COMMAND_ENTRY)
#undef SDLSIM_COMMAND_ENTRY
};
static_assert(std::size(kList) == xCommandCount);

// Only a view is kept, so the array behind it must outlive every lookup.
std::span<const xCommandModule> gModules;

}  // namespace

std::span<const xCommandEntry> xCommandList() { return kList; }

void xSetCommandModules(std::span<const xCommandModule> modules) { gModules = modules; }
std::span<const xCommandModule> xCommandModules() { return gModules; }

const xCommandEntry *xCommandNamed(const char *name) {
  for (const xCommandEntry &entry : kList)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

const xCommandRow *xCommandRowOf(xCmd number) {
  for (const xCommandModule &module : xCommandModules())
    for (const xCommandRow &row : module.rows())
      if (row.number == number) return &row;
  return nullptr;
}

void xAddCommand(const xCommandEntry &entry, xCommandAction action) {
  auto *node = new xCommandNode{};
  node->kind = xEntityKind::Command;
  node->parent = &CommandTable;
  node->name = strdup(entry.name);
  if (!node->name) xOutOfMemory();
  node->number = static_cast<std::int32_t>(entry.number);
  // The node points into the entry instead of copying it, so the entry must live as long as the
  // node; those of kList are static.
  node->entry = &entry;
  node->action = action;
  xEntityNode **last = &CommandTable.firstChild;
  while (*last) last = &(*last)->nextSibling;
  *last = node;
}

void xBuildCommandTable() {
  for (const xCommandEntry &entry : kList) {
    if ((entry.flags & xcfLinkOnly) && !xMonTools.connected()) continue;
    // Names that share a number get separate nodes with the same action.
    if (const xCommandRow *row = xCommandRowOf(entry.number)) xAddCommand(entry, row->action);
  }
}
