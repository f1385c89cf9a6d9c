// The list of the monitor's commands: the one place where a command is
// named.  The history's commands stand last, after the 117 of the original
// table, so that its order stays and no abbreviation that found a command
// before finds another one now (tests/monitor/abbreviation_test.cpp).  Each line is one name of the command table, in the table's fixed
// order (the order "? ?" and the completion list them):
//
//   X(Id, Number, "Name", Availability, Asks...)
//
//   Id            the enumerator of xCmd (commands.h);
//   Number        the command's number, which also picks its section of the
//                 help file; two names may share a number (Start-SDL-Env and
//                 Start-QDR-Env are one command), and numbers have gaps;
//   Name          the name as typed;
//   Availability  Always, or LinkOnly: in the table only while a tool link
//                 is connected;
//   Asks...       what the command asks after its name, word by word, as
//                 TAB completes it (an xCommandArg each, at most two; the
//                 last stands for every later word); none when nothing is
//                 completed.
//
// The handler of a command is not named here: it sits in its module, whose
// row ({xCmd::Id, handler}) is joined to the list when the table is built.
#pragma once

// Expands to one call of the caller's macro X per row, in row order and with no separator between
// them, so each use supplies its own commas or braces and picks out the columns it needs. X has to
// accept four to six arguments: News passes four, Help five with Command, and Output-To six with
// EnvSignal and SignalParameters. Id, availability and asks arrive as bare tokens, which X must
// qualify itself. Each row but the last needs its closing backslash, so a row added at the end
// needs one put on SetHistory. A // comment inside the list would swallow the rows after it,
// because lines are joined first.
#define SDLSIM_COMMANDS(X) \
  X(Help, 1, "Help", Always, Command)                                        \
  X(News, 62, "News", Always)                                                \
  X(Exit, 53, "Exit", Always)                                                \
  X(Quit, 3, "Quit", Always)                                                 \
  X(ShowVersions, 65, "Show-Versions", Always)                               \
  X(IncludeFile, 79, "Include-File", Always, File)                           \
  X(KeyboardPolling, 76, "@", Always)                                        \
  X(PrintCoverageTable, 46, "Print-Coverage-Table", Always)                  \
  X(ClearCoverageTable, 5, "Clear-Coverage-Table", Always)                   \
  X(ShowCoverageViewer, 6, "Show-Coverage-Viewer", LinkOnly)                 \
  X(SetTrace, 4, "Set-Trace", Always, Pid)                                   \
  X(ResetTrace, 8, "Reset-Trace", Always, Pid)                               \
  X(ListTraceValues, 54, "List-Trace-Values", Always)                        \
  X(SetGRTrace, 58, "Set-GR-Trace", LinkOnly, Pid)                           \
  X(ResetGRTrace, 61, "Reset-GR-Trace", LinkOnly, Pid)                       \
  X(ListGRTraceValues, 63, "List-GR-Trace-Values", LinkOnly)                 \
  X(ShowNextSymbol, 78, "Show-Next-Symbol", Always)                          \
  X(ShowPreviousSymbol, 80, "Show-Previous-Symbol", Always)                  \
  X(ShowCLineNumber, 81, "Show-C-Line-Number", Always)                       \
  X(GRConversion, 110, "GR-Conversion", Always)                              \
  X(SetMSCTrace, 89, "Set-MSC-Trace", Always, Pid)                           \
  X(ResetMSCTrace, 90, "Reset-MSC-Trace", Always, Pid)                       \
  X(ListMSCTraceValues, 91, "List-MSC-Trace-Values", Always)                 \
  X(StartInteractiveMSCLog, 85, "Start-Interactive-MSC-Log", LinkOnly)       \
  X(StartBatchMSCLog, 86, "Start-Batch-MSC-Log", Always)                     \
  X(StopMSCLog, 88, "Stop-MSC-Log", Always)                                  \
  X(ListMSCLog, 87, "List-MSC-Log", Always)                                  \
  X(DefineMSCTraceChannels, 99, "Define-MSC-Trace-Channels", Always)         \
  X(Go, 20, "Go", Always)                                                    \
  X(GoForever, 77, "Go-Forever", Always)                                     \
  X(ProceedUntil, 22, "Proceed-Until", Always)                               \
  X(ProceedToTimer, 23, "Proceed-To-Timer", Always)                          \
  X(NextTransition, 21, "Next-Transition", Always)                           \
  X(NextVisibleTransition, 24, "Next-Visible-Transition", Always)            \
  X(NextSymbol, 47, "Next-Symbol", Always)                                   \
  X(NextStatement, 48, "Next-Statement", Always)                             \
  X(StepSymbol, 64, "Step-Symbol", Always)                                   \
  X(StepStatement, 49, "Step-Statement", Always)                             \
  X(Finish, 50, "Finish", Always)                                            \
  X(RearrangeReadyQueue, 56, "Rearrange-Ready-Queue", Always)                \
  X(Now, 2, "Now", Always)                                                   \
  X(Scope, 59, "Scope", Always)                                              \
  X(SetScope, 60, "Set-Scope", Always, Pid)                                  \
  X(Stack, 37, "Stack", Always, Procedure)                                   \
  X(Up, 51, "Up", Always)                                                    \
  X(Down, 52, "Down", Always)                                                \
  X(ListReadyQueue, 12, "List-Ready-Queue", Always)                          \
  X(ListTimer, 15, "List-Timer", Always)                                     \
  X(ListProcess, 13, "List-Process", Always, Process)                        \
  X(ListInputPort, 14, "List-Input-Port", Always, Pid)                       \
  X(ExaminePId, 16, "Examine-PId", Always, Pid)                              \
  X(ExamineVariable, 19, "Examine-Variable", Always, Variable)               \
  X(DisplayArrayWithIndex, 113, "Display-Array-With-Index", Always, OnOff)   \
  X(ExamineSignalInstance, 17, "Examine-Signal-Instance", Always)            \
  X(ExamineTimerInstance, 18, "Examine-Timer-Instance", Always)              \
  X(PrintPaths, 9, "Print-Paths", Always)                                    \
  X(SymbolTable, 10, "SymbolTable", Always, Sort)                            \
  X(ASN1ValueNotation, 92, "ASN1-Value-Notation", Always)                    \
  X(SDLValueNotation, 93, "SDL-Value-Notation", Always)                      \
  X(REFAddressNotation, 94, "REF-Address-Notation", Always)                  \
  X(REFValueNotation, 95, "REF-Value-Notation", Always)                      \
  X(REFDerefValueNotation, 109, "REF-Deref-Value-Notation", Always)          \
  X(DefineIntegerOutputMode, 107, "Define-Integer-Output-Mode", Always)      \
  X(DetailedExaVar, 117, "Detailed-Exa-Var", Always)                         \
  X(BreakpointTransition, 34, "Breakpoint-Transition", Always, Process)      \
  X(BreakpointOutput, 36, "Breakpoint-Output", Always, Signal)               \
  X(BreakpointVariable, 32, "Breakpoint-Variable", Always, Variable)         \
  X(BreakpointAt, 33, "Breakpoint-At", Always)                               \
  X(RemoveBreakpoint, 35, "Remove-Breakpoint", Always)                       \
  X(RemoveAllBreakpoints, 135, "Remove-All-Breakpoints", Always)             \
  X(ListBreakpoints, 38, "List-Breakpoints", Always)                         \
  X(SaveBreakpoints, 138, "Save-Breakpoints", Always, File)                  \
  X(ShowBreakpoint, 31, "Show-Breakpoint", Always)                           \
  X(RemoveAt, 30, "Remove-At", Always)                                       \
  X(OutputTo, 26, "Output-To", Always, EnvSignal, SignalParameters)          \
  X(OutputVia, 27, "Output-Via", Always, EnvSignal)                          \
  X(OutputNone, 57, "Output-None", Always, Pid)                              \
  X(OutputFromEnv, 108, "Output-From-Env", Always, EnvSignal)                \
  X(StartSDLEnv, 69, "Start-SDL-Env", LinkOnly)                              \
  X(StopSDLEnv, 70, "Stop-SDL-Env", LinkOnly)                                \
  X(CallSDLEnv, 71, "Call-SDL-Env", LinkOnly)                                \
  X(StartQDREnv, 69, "Start-QDR-Env", LinkOnly)                              \
  X(StopQDREnv, 70, "Stop-QDR-Env", LinkOnly)                                \
  X(CallQDREnv, 71, "Call-QDR-Env", LinkOnly)                                \
  X(StartVORNCom, 82, "Start-VORN-Com", LinkOnly)                            \
  X(VORNChannel, 111, "VORN-Channel", LinkOnly)                              \
  X(StartUI, 75, "Start-UI", LinkOnly)                                       \
  X(SignalLog, 66, "Signal-Log", Always)                                     \
  X(CloseSignalLog, 67, "Close-Signal-Log", Always)                          \
  X(ListSignalLog, 68, "List-Signal-Log", Always)                            \
  X(LogOn, 28, "Log-On", Always, File)                                       \
  X(LogOff, 29, "Log-Off", Always)                                           \
  X(CommandLogOn, 83, "Command-Log-On", Always, File)                        \
  X(CommandLogOff, 84, "Command-Log-Off", Always)                            \
  X(OutputInternal, 25, "Output-Internal", Always, Signal, SignalParameters) \
  X(Nextstate, 40, "Nextstate", Always, Pid, State)                          \
  X(Create, 39, "Create", Always, Process, Pid)                              \
  X(Stop, 41, "Stop", Always, Pid)                                           \
  X(SetTimer, 43, "Set-Timer", Always, Timer)                                \
  X(ResetTimer, 44, "Reset-Timer", Always, Timer)                            \
  X(AssignValue, 42, "Assign-Value", Always, Variable, VariableValue)        \
  X(RemoveSignalInstance, 45, "Remove-Signal-Instance", Always)              \
  X(RearrangeInputPort, 55, "Rearrange-Input-Port", Always)                  \
  X(StartVadAR, 7, "Start-VadAR", LinkOnly)                                  \
  X(DefineContinueMode, 11, "Define-Continue-Mode", Always, OnOff)           \
  X(ConnectToEditor, 96, "Connect-To-Editor", LinkOnly)                      \
  X(DisconnectEditor, 97, "Disconnect-Editor", LinkOnly)                     \
  X(Cd, 98, "Cd", Always, File)                                              \
  X(ListDelay, 101, "List-Delay", Always)                                    \
  X(DefineDelay, 102, "Define-Delay", Always)                                \
  X(SaveDelay, 103, "Save-Delay", Always, File)                              \
  X(DefineAtDelay, 104, "Define-At-Delay", Always)                           \
  X(RemoveDelay, 105, "Remove-Delay", Always)                                \
  X(PerformanceSimulation, 106, "Performance-Simulation", Always, OnOff)     \
  X(SaveState, 114, "Save-State", Always, File)                              \
  X(RestoreState, 115, "Restore-State", Always, File)                        \
  X(XSet, 116, "xSet", Always)                                              \
  X(Back, 140, "Back", Always)                                               \
  X(Redo, 141, "Redo", Always)                                               \
  X(BackPoint, 142, "Back-Point", Always)                                    \
  X(ListHistory, 143, "List-History", Always)                                \
  X(SetHistory, 144, "Set-History", Always, OnOff)
