// Kernel scheduling benchmarks.
//
//   PingPong            transitions per second between two instances
//   SetAndExpire/N      one SET + expiry of a timer with N other timers active
//   ReadyInsert/N       one ready-queue insertion with N ready instances of
//                       equal priority
//
// After the run, the ratio of the per-operation cost at 100,000 to the cost
// at 1,000 is printed for the two queue benchmarks (goal: at most 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kit/kit.h"
#include "ratio.h"

namespace {

void PingPong(benchmark::State &state) {
  kit::Model m;
  auto *ping = m.signal("Ping");
  auto *pong = m.signal("Pong");
  auto &a = m.process("A");
  auto &b = m.process("B");
  a.state("s");
  b.state("s");
  a.start().output(ping).nextstate("s");
  a.input("s", pong).output(ping, kit::toSender).nextstate("s");
  b.input("s", ping).output(pong, kit::toSender).nextstate("s");
  m.route("ab", a, b.node(), {ping});
  m.route("ba", b, a.node(), {pong});
  m.start();
  for (auto _ : state) m.step();
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(PingPong);

void SetAndExpire(benchmark::State &state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  kit::Model m;
  auto *background = m.timer("Background");
  auto *probe = m.timer("Probe");
  auto &p = m.process("P", {.initialInstances = 0});
  p.state("s");
  p.accepts({probe});  // the probe is discarded on arrival
  m.start();
  for (std::int32_t i = 0; i < n; ++i) {
    xCreateInstance(xAllocSignal(xStartupSignalOf(p.node()), xNullPId, xNullPId), p.node(), 1);
    xProcessInstance *inst = p.node()->activeList;
    xSetTimer(xTimeMake(1000 + i, 0), xAllocSignal(background, inst->Self, inst->Self));
  }
  m.run(n);  // start transitions: every instance waits in "s"
  xProcessInstance *owner = p.node()->activeList;
  for (auto _ : state) {
    xSetTimer(xSysD.Now, xAllocSignal(probe, owner->Self, owner->Self));
    xFireTimer(xFirstTimer());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SetAndExpire)->Arg(1000)->Arg(100000);

void ReadyInsert(benchmark::State &state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  kit::Model m;
  auto &p = m.process("P", {.initialInstances = n});
  p.state("s");
  m.start();  // n startup transitions ready, all of equal priority
  xProcessInstance *last = xSysD.readyQueue.prev;
  for (auto _ : state) {
    xUnlinkInstance(last);
    xInsertReady(last, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadyInsert)->Arg(1000)->Arg(100000);


}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *name : {"SetAndExpire", "ReadyInsert"}) {
    const double r = reporter.ratio(std::string(name) + "/100000", std::string(name) + "/1000");
    if (r >= 0) std::printf("%s: cost at 100000 / cost at 1000 = %.2f (goal <= 3)\n", name, r);
  }
  benchmark::Shutdown();
  return 0;
}
