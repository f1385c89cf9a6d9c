// The digest transition under the monitor's stop check, with breakpoints
// that never fire against the same run without any:
//
//   DigestNoBreakpoints     the monitor's hooks installed, no breakpoint
//   DigestManyBreakpoints   1,000 symbol breakpoints on symbols that the
//                           transition never reaches, and 100 variable
//                           breakpoints on process variables whose values
//                           the transition does not change
//   DigestSymbolBreakpoints     the symbol breakpoints alone
//   DigestVariableBreakpoints   the variable breakpoints alone
//
// All runs have the textual trace off and keyboard polling off, so the
// stop check before each symbol is the whole of the monitor's cost.  After
// the run the ratios to none of the medians of nine runs each are printed
// (goal: at most 1.2 with both kinds; the two kinds alone show which one
// costs what).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/breakpoints.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/scope.h"
#include "monitor/trace.h"
#include "monitor/trace_settings.h"
#include "predefined/charstring.h"
#include "ratio.h"

namespace {

// Symbols of the digest model that an Auth_param transition never reaches:
// the start symbol and the NEXTSTATE after it, and the "return false" of
// write_charstring_to_array (taken only when the identity does not fit).
const char *const kUnreached[] = {
    "116",
    "119",
    "#QDRREF(SDL,sdl/write_charstring_to_array.spd(1),128(20,110),1,1)",
};
const char *const kVariables[] = {"VELMAR_ID", "VELMAR_Domain", "VELMAR_Passwd", "realm",
                                  "nonce",     "Method_in_CSeq", "digest_uri_value", "request_digest"};

// Runs a monitor command with the rest of its line, its output swallowed.
void command(const char *word, const std::string &rest) {
  xSetCommandLine((rest + "\n").c_str());
  xDispatchCommand(word);
  xClearLine();
}

void sendAuthParam(xProcessInstance *instance) {
  auto *s = reinterpret_cast<ySignal_Auth_param *>(xAllocSignal(&ySignal_Auth_param_node, instance->Self, xEnvPId));
  s->Param1 = xCharstringFromChars("alice@example.com", 17);
  s->Param2 = xCharstringFromChars("example.org realm", 17);
  s->Param3 = xCharstringFromChars("secret-password", 15);
  s->Param4 = xCharstringFromChars("REGISTER", 8);
  s->Param5 = xCharstringFromChars("example.com", 11);
  s->Param6 = xCharstringFromChars("0123456789abcdef", 16);
  xOutput(&s->k, nullptr);
}

// The program's start with the monitor's hooks, the start transition and
// one Auth_param transition run, the trace and keyboard polling off.
xProcessInstance *startMonitored() {
  xResetHooks();
  xWireSimulator();
  xHooks.registerModel = xRegisterDigestRequest;
  xStartReplyCapture(0);  // start-up text
  xStart(0, nullptr);
  xMonState.keyboardPolling = 0;
  xMonState.stopRequested = 0;
  xMonState.entryState = 2;
  xDefaultTraceLevel = 0;
  xRecomputeTraceOff();
  xProcessInstance *instance = yProcess_digest_request.activeList;
  xMainLoopStep();  // start transition
  sendAuthParam(instance);
  xMainLoopStep();  // the variables get the values that the loop keeps
  // The step-back history snapshots by elapsed time and grows over the
  // runs: off, so that each run measures the stop checks alone.
  command("Set-History", "off");
  xStopReplyCapture();
  return instance;
}

void runTransitions(benchmark::State &state, xProcessInstance *instance) {
  for (auto _ : state) {
    sendAuthParam(instance);
    xMainLoopStep();
  }
  if (xMonState.stopRequested) state.SkipWithError("a breakpoint fired");
  state.SetItemsProcessed(state.iterations());
}

void DigestNoBreakpoints(benchmark::State &state) {
  xProcessInstance *instance = startMonitored();
  runTransitions(state, instance);
}
BENCHMARK(DigestNoBreakpoints)->Repetitions(9)->ReportAggregatesOnly(true);

// Runs the transitions with the given numbers of symbol and variable
// breakpoints defined.
void runWithBreakpoints(benchmark::State &state, std::size_t symbols, int variables) {
  xProcessInstance *instance = startMonitored();
  xStartReplyCapture(0);
  for (std::size_t i = 0; i < symbols; ++i) command("Breakpoint-At", std::string(kUnreached[i % 3]) + " -");
  xCurrentScope = xScope{instance, nullptr, nullptr};
  for (int i = 0; i < variables; ++i) command("Breakpoint-Variable", std::string(kVariables[i % 8]) + " -");
  xStopReplyCapture();
  if (xSymbolBreakpoints().size() != symbols) state.SkipWithError("symbol breakpoints not defined");
  runTransitions(state, instance);
  xClearBreakpoints();
}

void DigestManyBreakpoints(benchmark::State &state) { runWithBreakpoints(state, 1000, 100); }
BENCHMARK(DigestManyBreakpoints)->Repetitions(9)->ReportAggregatesOnly(true);
void DigestSymbolBreakpoints(benchmark::State &state) { runWithBreakpoints(state, 1000, 0); }
BENCHMARK(DigestSymbolBreakpoints)->Repetitions(9)->ReportAggregatesOnly(true);
void DigestVariableBreakpoints(benchmark::State &state) { runWithBreakpoints(state, 0, 100); }
BENCHMARK(DigestVariableBreakpoints)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Medians of nine runs each: the machine is shared, single runs vary.
  const char *none = "DigestNoBreakpoints/repeats:9_median";
  const double r = reporter.ratio("DigestManyBreakpoints/repeats:9_median", none);
  if (r >= 0) std::printf("1,000 symbol + 100 variable breakpoints / none = %.2f (goal <= 1.2)\n", r);
  const double s = reporter.ratio("DigestSymbolBreakpoints/repeats:9_median", none);
  if (s >= 0) std::printf("  1,000 symbol breakpoints alone / none   = %.2f\n", s);
  const double v = reporter.ratio("DigestVariableBreakpoints/repeats:9_median", none);
  if (v >= 0) std::printf("  100 variable breakpoints alone / none   = %.2f\n", v);
  benchmark::Shutdown();
  return 0;
}
