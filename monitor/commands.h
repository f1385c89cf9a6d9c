// The rows of the monitor's command table.
//
// Every command is one row: its name as typed in the table, its number (an
// enumerator of xCmd), its handler and its flags.  Each command module keeps
// its rows beside its handlers and exports them as an xCommandRows span;
// modules.cpp lists the modules, and commands.cpp assembles the table from
// their rows in the table's fixed order (xCommandOrder).
//
// Adding a command:
//   1. write its handler and its row in the module's own file, e.g.
//        {"List-Breakpoints", xCmd::ListBreakpoints, cmdListBreakpoints},
//      and export the module's rows (`xCommandRows xBreakpointCommands();`
//      in its header) together with its install function, if any;
//   2. add the module's line to the table in modules.cpp;
//   3. delete the command's "not built yet" row in commands.cpp.
// The enumerator and the place in the fixed order already exist for every
// command of the table.  The command-table test fails when a name of the
// order has no row or several, or when a row has neither a handler nor the
// not-built flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct xCommandNode;

// The action of a command: `typed` is the command word as typed, `node` the
// command found (its arguments come from the rest of the line).
using xCommandAction = void (*)(const char *typed, xCommandNode *node);

// Command numbers.  Two names may share a number (the SDL- and QDR-Env
// commands are one command each).
enum class xCmd : std::int32_t {
  Help = 1,
  Now = 2,
  Quit = 3,
  SetTrace = 4,
  ClearCoverageTable = 5,
  ShowCoverageViewer = 6,
  StartVadAR = 7,
  ResetTrace = 8,
  PrintPaths = 9,
  SymbolTable = 10,
  DefineContinueMode = 11,
  ListReadyQueue = 12,
  ListProcess = 13,
  ListInputPort = 14,
  ListTimer = 15,
  ExaminePId = 16,
  ExamineSignalInstance = 17,
  ExamineTimerInstance = 18,
  ExamineVariable = 19,
  Go = 20,
  NextTransition = 21,
  ProceedUntil = 22,
  ProceedToTimer = 23,
  NextVisibleTransition = 24,
  OutputInternal = 25,
  OutputTo = 26,
  OutputVia = 27,
  LogOn = 28,
  LogOff = 29,
  RemoveAt = 30,
  ShowBreakpoint = 31,
  BreakpointVariable = 32,
  BreakpointAt = 33,
  BreakpointTransition = 34,
  RemoveBreakpoint = 35,
  BreakpointOutput = 36,
  Stack = 37,
  ListBreakpoints = 38,
  Create = 39,
  Nextstate = 40,
  Stop = 41,
  AssignValue = 42,
  SetTimer = 43,
  ResetTimer = 44,
  RemoveSignalInstance = 45,
  PrintCoverageTable = 46,
  NextSymbol = 47,
  NextStatement = 48,
  StepStatement = 49,
  Finish = 50,
  Up = 51,
  Down = 52,
  Exit = 53,
  ListTraceValues = 54,
  RearrangeInputPort = 55,
  RearrangeReadyQueue = 56,
  OutputNone = 57,
  SetGRTrace = 58,
  Scope = 59,
  SetScope = 60,
  ResetGRTrace = 61,
  News = 62,
  ListGRTraceValues = 63,
  StepSymbol = 64,
  ShowVersions = 65,
  SignalLog = 66,
  CloseSignalLog = 67,
  ListSignalLog = 68,
  StartQDREnv = 69,
  StartSDLEnv = 69,
  StopQDREnv = 70,
  StopSDLEnv = 70,
  CallQDREnv = 71,
  CallSDLEnv = 71,
  StartUI = 75,
  KeyboardPolling = 76,
  GoForever = 77,
  ShowNextSymbol = 78,
  IncludeFile = 79,
  ShowPreviousSymbol = 80,
  ShowCLineNumber = 81,
  StartVORNCom = 82,
  CommandLogOn = 83,
  CommandLogOff = 84,
  StartInteractiveMSCLog = 85,
  StartBatchMSCLog = 86,
  ListMSCLog = 87,
  StopMSCLog = 88,
  SetMSCTrace = 89,
  ResetMSCTrace = 90,
  ListMSCTraceValues = 91,
  ASN1ValueNotation = 92,
  SDLValueNotation = 93,
  REFAddressNotation = 94,
  REFValueNotation = 95,
  ConnectToEditor = 96,
  DisconnectEditor = 97,
  Cd = 98,
  DefineMSCTraceChannels = 99,
  ListDelay = 101,
  DefineDelay = 102,
  SaveDelay = 103,
  DefineAtDelay = 104,
  RemoveDelay = 105,
  PerformanceSimulation = 106,
  DefineIntegerOutputMode = 107,
  OutputFromEnv = 108,
  REFDerefValueNotation = 109,
  GRConversion = 110,
  VORNChannel = 111,
  DisplayArrayWithIndex = 113,
  SaveState = 114,
  RestoreState = 115,
  XSet = 116,
  DetailedExaVar = 117,
  RemoveAllBreakpoints = 135,
  SaveBreakpoints = 138,
};

enum xCommandFlag : std::uint32_t {
  xcfLinkOnly = 1u << 0,  // in the table only while a tool link is connected
  xcfNotBuilt = 1u << 1,  // no handler yet: prints that it is not available
};

struct xCommandRow {
  const char *name;
  xCmd number;
  xCommandAction action;  // null exactly for a row marked xcfNotBuilt
  std::uint32_t flags = 0;
};
using xCommandRows = std::span<const xCommandRow>;

// The number of names in the command table.
inline constexpr std::size_t xCommandCount = 117;
// The names of the table in its fixed order (as "? ?" lists them).
std::span<const char *const> xCommandOrder();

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

// The row of the name among the rows of all modules (exact name); null when
// no module has it.
const xCommandRow *xCommandRowNamed(const char *name);

// The rows of the commands that are not built yet.
xCommandRows xNotBuiltCommands();
