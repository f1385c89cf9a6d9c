// The monitor's command table: the list of the commands and the rows that
// give them their handlers.
//
// Every command is named once, in the list (command_list.h): its name, its
// number (an enumerator of xCmd), whether it needs the tool link, and what
// it asks after its name for completion; the list's order is the table's
// fixed order.  Each command module keeps its rows beside its handlers, one
// row per command number ({xCmd::ListBreakpoints, cmdListBreakpoints}), and
// exports them as an xCommandRows span; the module list (app/wiring.cpp)
// names the modules, and commands.cpp builds the table from the list,
// joining each name to the row of its number.
//
// Adding a command:
//   1. add its line to the list in command_list.h, at its place in the
//      fixed order, and its section to the help file (app/help_sct.hlp:
//      "#<number>", then the command's name);
//   2. write its handler and its row in the module's own file, e.g.
//        {xCmd::ListBreakpoints, cmdListBreakpoints},
//      and, for a new module, export its rows (`xCommandRows
//      xBreakpointCommands();` in its header) together with its install
//      function, if any, and add the module's line to the module list in
//      app/wiring.cpp.
// The command-table test fails when a command of the list has no row or
// several, or a row has no command in the list; the help-file test fails
// when a command has no section or a section names no command of the list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "monitor/command_list.h"

struct xCommandNode;

// The action of a command: `typed` is the command word as typed, `node` the
// command found (its arguments come from the rest of the line).
using xCommandAction = void (*)(const char *typed, xCommandNode *node);

// Command numbers, from the list.  Two names may share a number (the SDL-
// and QDR-Env commands are one command each).
enum class xCmd : std::int32_t {
#define SDLSIM_COMMAND_NUMBER(id, number, ...) id = number,
  SDLSIM_COMMANDS(SDLSIM_COMMAND_NUMBER)
#undef SDLSIM_COMMAND_NUMBER
};

enum xCommandFlag : std::uint32_t {
  xcfAlways = 0,
  xcfLinkOnly = 1u << 0,  // in the table only while a tool link is connected
};

// What a command asks after its name, word by word, as TAB completes it.
enum class xCommandArg : std::uint8_t {
  None,  // ends the words of a command that asks fewer than the most
  Command, Process, Pid, Signal, EnvSignal, Timer, State, Variable, Sort, Procedure, File, OnOff,
  SignalParameters,  // after a signal: the literals of each parameter's sort, then the receiver's PId
  VariableValue,     // after a variable: the literals of its sort
};

// A name of the list.
struct xCommandEntry {
  const char *name;
  xCmd number;
  std::uint32_t flags;
  // The words asked after the name; the last one given stands for every
  // later word (Output-To: the signal, then its parameters and the
  // receiver).  Empty (all None) when nothing is completed.
  xCommandArg asks[2];
};

// The number of names in the command table.
inline constexpr std::size_t xCommandCount = 0
#define SDLSIM_COMMAND_ONE(...) +1
    SDLSIM_COMMANDS(SDLSIM_COMMAND_ONE)
#undef SDLSIM_COMMAND_ONE
    ;
static_assert(xCommandCount == 122, "the command table has 117 names and the 5 of the history");
// The names of the original table, before the history's.
inline constexpr std::size_t xClassicCommandCount = 117;

// The list in the table's fixed order.
std::span<const xCommandEntry> xCommandList();
// The entry of the name (exact name); null when the list has none.
const xCommandEntry *xCommandNamed(const char *name);

// A command module's row: the handler of a command number (of every name
// that has the number).
struct xCommandRow {
  xCmd number;
  xCommandAction action;
};
using xCommandRows = std::span<const xCommandRow>;

// A command module: its rows and what it installs at start (hook-table
// entries, reader input), run in the order of the module list.
struct xCommandModule {
  xCommandRows (*rows)();
  void (*install)();  // null for a module that installs nothing
};
// The module list: the program names its modules once at start
// (app/wiring.cpp); empty until then.
void xSetCommandModules(std::span<const xCommandModule> modules);
std::span<const xCommandModule> xCommandModules();

// The row of the number among the rows of all modules; null when no module
// has it.
const xCommandRow *xCommandRowOf(xCmd number);
