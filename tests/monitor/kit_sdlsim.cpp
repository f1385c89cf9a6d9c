// kit_sdlsim <model>: the simulator's monitor on a test-kit model instead
// of digest_request, for golden transcripts of behaviour that the digest
// model has no symbols for (CREATE, ...).  The model is chosen by name.
#include <cstdio>
#include <cstring>
#include <functional>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/monitor.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

namespace {

// "create": Parent creates a Child, sends it Ping and waits; the Child
// waits for Ping and stops at its second one.  Symbols of Parent: 0 START,
// 1 CREATE, 2 OUTPUT, 3 NEXTSTATE.
void createModel(kit::Model &m) {
  xSignalNode *ping = m.signal("Ping");
  kit::Process &parent = m.process("Parent");
  kit::Process &child = m.process("Child", {.initialInstances = 0});
  parent.state("idle");
  parent.start().create(child).output(ping, kit::toOffspring).nextstate("idle");
  child.state("wait").state("again");
  child.start().nextstate("wait");
  child.input("wait", ping).nextstate("again");
  child.input("again", ping).stop();
  m.route("toChild", parent, child.node(), {ping});
}

// "ticker": one process whose timer is set again in every transition, so
// a run never ends by itself (the console tests stop it with Ctrl-C).
void tickerModel(kit::Model &m) {
  xSignalNode *tick = m.timer("Tick");
  kit::Process &ticker = m.process("Ticker");
  ticker.state("ticking");
  ticker.start().set(tick, xTimeMake(1, 0)).nextstate("ticking");
  ticker.input("ticking", tick).set(tick, xTimeMake(1, 0)).nextstate("ticking");
}

// "export": Counter exports count.  Its start transition sets count to 5,
// exports it and then sets it to 7, so the exported copy (5) differs from
// the variable; seen is not exported.  Keeper's service Store does the
// same with level (3 exported, then 4).
void exportModel(kit::Model &m) {
  kit::Process &counter = m.process("Counter");
  counter.variable("count", &xSortInteger, &xTypeInteger, 0).variable("seen", &xSortInteger, &xTypeInteger, 4);
  counter.exports(m.remoteVariable("count", 4), 8);
  counter.state("idle");
  counter.start()
      .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 0) = 5; })
      .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 8) = kit::var<std::int32_t>(self, 0); },
            xsExport)
      .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 0) = 7; })
      .nextstate("idle");
  kit::Process &keeper = m.process("Keeper");
  keeper.start().startServices();
  kit::Process &store = keeper.serviceUnit("Store");
  store.variable("level", &xSortInteger, &xTypeInteger, 0);
  keeper.exports(m.remoteVariable("level", 4), 8, store.serviceNode());
  store.state("on");
  store.start()
      .then([](xProcessInstance *self) { kit::var<std::int32_t>(self->ActiveSrv, 0) = 3; })
      .then([](xProcessInstance *self) {
        kit::var<std::int32_t>(self->ActiveSrv, 8) = kit::var<std::int32_t>(self->ActiveSrv, 0);
      }, xsExport)
      .then([](xProcessInstance *self) { kit::var<std::int32_t>(self->ActiveSrv, 0) = 4; })
      .nextstate("on");
}

// "owned": Holder keeps a list of Own areas in its variable list (each area
// a Node: the next area and a number); Grow puts a new area in front,
// Shrink releases the front one.  count is the number of the last area.
struct Node {
  void *next;
  std::int32_t value;
};
xRefDescriptor *gNodeRef = nullptr;
void ownedModel(kit::Model &m) {
  gNodeRef = m.own("PNode");
  gNodeRef->referenced = m.structure("Node", {{"next", gNodeRef}, {"value", &xTypeInteger}});
  xSignalNode *grow = m.signal("Grow");
  xSignalNode *shrink = m.signal("Shrink");
  kit::Process &holder = m.process("Holder");
  holder.variable("list", nullptr, gNodeRef, 0).variable("count", &xSortInteger, &xTypeInteger, 8);
  holder.state("s");
  holder.start().nextstate("s");
  holder.input("s", grow)
      .then([](xProcessInstance *self) {
        Node zero{nullptr, ++kit::var<std::int32_t>(self, 8)};
        void *area = xMakeOwn(gNodeRef, &zero);
        static_cast<Node *>(area)->next = kit::var<void *>(self, 0);
        kit::var<void *>(self, 0) = area;
      })
      .nextstate("s");
  holder.input("s", shrink)
      .then([](xProcessInstance *self) {
        void *front = kit::var<void *>(self, 0);
        if (!front) return;
        kit::var<void *>(self, 0) = static_cast<Node *>(front)->next;
        static_cast<Node *>(front)->next = nullptr;
        xValueFree(&front, gNodeRef);
      })
      .nextstate("s");
}

struct Choice {
  const char *name;
  void (*build)(kit::Model &);
};
const Choice kModels[] = {
    {"create", createModel},
    {"ticker", tickerModel},
    {"export", exportModel},
    {"owned", ownedModel},
};

}  // namespace

int main(int argc, char **argv) {
  const Choice *chosen = nullptr;
  for (const Choice &c : kModels)
    if (argc > 1 && std::strcmp(argv[1], c.name) == 0) chosen = &c;
  if (!chosen) {
    std::fprintf(stderr, "usage: kit_sdlsim <model> [simulator arguments]; models:");
    for (const Choice &c : kModels) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // Lives until the monitor ends the program (never destroyed: the kit's
  // tables it would release on the way may be gone by then).
  static kit::Model *model = new kit::Model;
  chosen->build(*model);
  model->prepare();
  xResetHooks();
  xWireSimulator();
  xHooks.registerModel = kit::Model::registerCurrent;
  argv[1] = argv[0];
  xStart(argc - 1, argv + 1);
  xMainLoop();
}
