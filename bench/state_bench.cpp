// Save-State and Restore-State as the system grows.
//
//   Save/N     writing the state of N live instances, each with a saved
//              signal in its input port and an active timer
//   Restore/N  restoring that state from its file (every instance stopped,
//              created again, given its signal, timer, state and variables)
//
// After the run, the time per instance at 10,000 instances is printed as a
// ratio of the time per instance at 100 (goal: at most 2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/statefile.h"
#include "predefined/predefined.h"
#include "ratio.h"

namespace {

void quiet(const char *) {}

// N instances of P, each waiting in s with a Ping saved in its port and
// its timer T set; the monitor is installed.
struct System {
  kit::Model m;
  explicit System(std::int32_t n) {
    xSignalNode *ping = m.signal("Ping");
    auto &p = m.process("P", {.initialInstances = 0});
    xSignalNode *timer = m.timer("T");
    timer->parent = p.node();
    p.variable("count", &xSortInteger, &xTypeInteger, 0);
    p.state("s");
    p.start().nextstate("s");
    p.save("s", ping);
    p.input("s", timer).nextstate("s");
    m.start();
    for (std::int32_t i = 0; i < n; ++i)
      xCreateInstance(xAllocSignal(xStartupSignalOf(p.node()), xNullPId, xNullPId), p.node(), 1);
    m.run(n + 10);
    std::int32_t k = 0;
    for (xProcessInstance *inst = p.node()->activeList; inst; inst = inst->nextInProcess, ++k) {
      kit::var<std::int32_t>(inst) = k;
      kit::sendFromEnv(ping, inst->Self);
      xSetTimer(xTimeMake(1000 + k, 0), xAllocSignal(timer, inst->Self, inst->Self));
    }
    xSetCommandModules(xSimulatorModules());
    xInitMonitor();
    xHooks.print = quiet;
  }
};

std::string stateFile() { return "/tmp/sdlsim-state-bench-" + std::to_string(::getpid()) + ".sta"; }

void restoreFrom(const std::string &file) {
  xSetPendingCommand(("Restore-State " + file + "\n").c_str());
  char word[xTokenSize];
  if (xGetToken(word) == xxId) xDispatchCommand(word);
  xClearLine();
  while (xRestoreInProgress && xIncludeDepth() > 0) {
    const std::int32_t kind = xGetToken(word);
    if (kind == xxEoln) continue;
    if (kind != xxId || !xDispatchCommand(word)) xSkipLine();
    else xSkipToNextCommand();
  }
  xCloseAllIncludes();
  xClearLine();
}

void Save(benchmark::State &state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  System system(n);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string &text = xStateText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Save)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void Restore(benchmark::State &state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  System system(n);
  const std::string saved = xStateText();
  const std::string file = stateFile();
  if (std::FILE *f = std::fopen(file.c_str(), "w")) {
    std::fputs(saved.c_str(), f);
    std::fclose(f);
  }
  for (auto _ : state) restoreFrom(file);
  if (xStateText() != saved) state.SkipWithError("the restored state differs from the saved one");
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Restore)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *name : {"Save", "Restore"}) {
    // Time per instance: the time of a run divided by its instances.
    const double r = reporter.ratio(std::string(name) + "/10000", std::string(name) + "/100") / 100.0;
    if (r >= 0) std::printf("%s: time per instance at 10000 / at 100 = %.2f (goal <= 2)\n", name, r);
  }
  benchmark::Shutdown();
  return 0;
}
