// Owned data: one transition that makes an Own area and releases it again,
// while N other owned areas exist (a chain that another instance holds).
//
//   OwnTransition/N            the transition with the loop check that the
//                              main loop runs after it
//   OwnTransitionWholeList/N   the same followed by the check over the
//                              whole list (the reference: what the check
//                              costs when it looks at every area)
//
// After the run, the ratio of the cost with 100,000 other areas to the cost
// with 100 is printed for both (goal for OwnTransition: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "kernel/hooks.h"
#include "kernel/owned.h"
#include "kit/kit.h"
#include "predefined/values.h"
#include "ratio.h"

namespace {

struct Node {
  void *next;
};

struct OwnedWorld {
  kit::Model m;
  xRefDescriptor *pNode = m.own("PNode");
  const xStructDescriptor *node = m.structure("Node", {{"next", pNode}});
  xSignalNode *go = m.signal("Go");
  kit::Process &holder = m.process("Holder");
  kit::Process &worker = m.process("Worker");

  explicit OwnedWorld(std::int32_t others) {
    pNode->referenced = node;
    holder.state("s");
    worker.state("s");
    holder.start()
        .then([this, others](xProcessInstance *self) {
          void **slot = &kit::var<void *>(self);
          for (std::int32_t i = 0; i < others; ++i) {
            *slot = make();
            slot = &static_cast<Node *>(*slot)->next;
          }
        })
        .nextstate("s");
    worker.input("s", go)
        .then([this](xProcessInstance *self) {
          void **slot = &kit::var<void *>(self);
          *slot = make();
          xValueFree(slot, pNode);
        })
        .nextstate("s");
    m.start();
    m.run();
    xResetHooks();  // no recording while measuring
  }
  ~OwnedWorld() {
    // Released one by one: the chain is too long to release recursively.
    void *area = kit::var<void *>(holder.first());
    kit::var<void *>(holder.first()) = nullptr;
    while (area) {
      void *next = static_cast<Node *>(area)->next;
      static_cast<Node *>(area)->next = nullptr;
      xValueFree(&area, pNode);
      area = next;
    }
  }
  void *make() {
    Node zero{nullptr};
    return xMakeOwn(pNode, &zero);
  }
  void transition() {
    kit::sendFromEnv(go, worker.first()->Self);
    m.step();
  }
};

void OwnTransition(benchmark::State &state) {
  OwnedWorld w(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) w.transition();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OwnTransition)->Arg(100)->Arg(100000);

void OwnTransitionWholeList(benchmark::State &state) {
  OwnedWorld w(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    w.transition();
    xCheckAllOwnLoops();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OwnTransitionWholeList)->Arg(100)->Arg(100000);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double r = reporter.ratio("OwnTransition/100000", "OwnTransition/100");
  if (r >= 0) std::printf("OwnTransition: cost with 100000 other areas / cost with 100 = %.2f (goal <= 2)\n", r);
  const double whole = reporter.ratio("OwnTransitionWholeList/100000", "OwnTransitionWholeList/100");
  if (whole >= 0)
    std::printf("OwnTransitionWholeList (reference, whole-list check): 100000 / 100 = %.2f\n", whole);
  benchmark::Shutdown();
  return 0;
}
