// Output routing, input ports and the input rules of states.
#include <gtest/gtest.h>

#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kit/kit.h"

namespace {

using kit::Model;
using Strings = std::vector<std::string>;

// Two processes in two blocks joined by a channel:
//   A --rA--> chan --rB--> B,   B --rB'--> chan' --rA'--> A
struct TwoBlocks {
  // Declared first because members are initialized in declaration order, and the signals, blocks
  // and processes below are made through m.
  Model m;
  xSignalNode *ping = m.signal("Ping");
  xSignalNode *pong = m.signal("Pong");
  xSignalNode *lost = m.signal("Lost");
  xBlockNode *blockA = m.block("BA");
  xBlockNode *blockB = m.block("BB");
  kit::Process &a = m.process("A", {}, blockA);
  // Two instances, so that an output without TO has a choice to make; the test below expects B:2,
  // the newer one.
  kit::Process &b = m.process("B", {.initialInstances = 2}, blockB);
  // The paths are built from B's end backwards, since a direction names its destination when it is
  // made. The reverse directions of rB and chan lead to paths that do not exist yet at that point,
  // so their destinations are filled in afterwards.
  TwoBlocks() {
    a.state("s");
    b.state("s");
    a.input("s", pong).nextstate("s");
    b.input("s", ping).output(pong).nextstate("s");  // reply without TO
    // The returned pair holds the forward direction in first and the reverse in second. Ping
    // travels forward to B, Pong in reverse.
    auto rB = m.path(xEntityKind::Signalroute, "rB", {ping}, {b.node()}, {pong}, {}, blockB);
    auto chan = m.path(xEntityKind::Channel, "chan", {ping}, {rB.first}, {pong}, {});
    // rA comes last and needs no later patch: its forward direction enters chan and its reverse
    // ends at A.
    auto rA = m.path(xEntityKind::Signalroute, "rA", {ping}, {chan.first}, {pong}, {a.node()}, blockA);
    rB.second->toList[0] = chan.second;  // B's reverse route leads into the channel's reverse
    chan.second->toList[0] = rA.second;
    // Each process gets the direction that leaves it: A the forward half of rA, B the reverse half
    // of rB.
    a.outPaths({rA.first});
    b.outPaths({rB.second});
  }
};

TEST(Routing, WithoutToFollowsRoutesAndChannelsToTheNewestInstance) {
  TwoBlocks t;
  // One output sets off both events: Ping makes B:2 run its input, whose Pong, also without TO,
  // travels back to A:1.
  t.a.start().output(t.ping).nextstate("s");
  t.m.start();
  t.m.run();
  auto outputs = t.m.eventsStarting("output");
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], "output Ping A:1->B:2 found=1 path=A,rA,chan,rB,B");
  EXPECT_EQ(outputs[1], "output Pong B:2->A:1 found=1 path=B,rB,chan,rA,A");
}

TEST(Routing, ViaListTakesTheGivenPathAndSubstitutesTheReverse) {
  TwoBlocks t;
  t.m.start();
  t.m.run();
  // From B, naming the channel forward direction (which leads towards B)
  // means its reverse.
  xEntityNode *chanForward = nullptr;
  // Both directions of the channel carry the same name, so the loop stops at the first match and
  // takes that one as the forward direction.
  for (xEntityNode *n = t.m.system()->firstChild; n; n = n->nextSibling)
    if (std::string(n->name) == "chan") {
      chanForward = n;
      break;
    }
  ASSERT_NE(chanForward, nullptr);
  auto *fwd = static_cast<xPathNode *>(chanForward);
  // The forward direction now leads straight to B instead of through rB. The reverse still leads
  // through rA to A, so a Pong that arrives at A must have taken the reverse.
  fwd->toList[0] = t.b.node();  // make the forward direction begin at B's side
  // The VIA list ends with a null pointer.
  xEntityNode *via[] = {fwd, nullptr};
  xEntityNode *path[xMaxPathLength + 1];
  std::int32_t found = 0, length = 0;
  // Asks the search directly instead of running an output, with B's instance as the sender and the
  // VIA list as the only hint to the receiver.
  xPId r = xFindReceiver(t.pong, t.b.first()->Self, via, &found, path, &length);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(t.m.pidText(r), "A:1");
}

TEST(Routing, SelfSendWhenTheSenderInputsTheSignal) {
  // No route is set up at all: P is found as its own receiver, and the path consists of P alone.
  Model m;
  auto *note = m.signal("Note");
  auto &p = m.process("P");
  p.state("s").state("t");
  p.start().output(note).nextstate("s");
  p.input("s", note).nextstate("t");
  m.start();
  m.run();
  EXPECT_EQ(m.eventsStarting("output")[0], "output Note P:1->P:1 found=1 path=P");
  // States are numbered from 1 in the order they are added, so 2 is "t": the signal was not only
  // sent but also consumed by the input in "s".
  EXPECT_EQ(p.first()->State, 2);
}

TEST(Routing, BlockGroupChoosesTheSendersBlockInstance) {
  Model m;
  auto *hi = m.signal("Hi");
  // Both processes share block group 7 and start without instances, so that the test can create
  // them with block instance numbers of its own choice.
  auto &rx = m.process("Rx", {.initialInstances = 0, .blockGroup = 7});
  auto &tx = m.process("Tx", {.initialInstances = 0, .blockGroup = 7});
  rx.state("s");
  rx.input("s", hi).nextstate("s");
  tx.state("s");
  tx.start().output(hi).nextstate("s");
  m.route("r", tx, rx.node(), {hi});
  m.start();
  // Creates one instance of p in the given block instance, with a startup signal that has neither
  // a sender nor a receiver.
  auto create = [&](kit::Process &p, int block) {
    xCreateInstance(xAllocSignal(xStartupSignalOf(p.node()), xNullPId, xNullPId), p.node(), block);
  };
  create(rx, 1);
  create(rx, 2);
  create(rx, 3);
  // The sender lives in block instance 2. Rx:3 is the newest receiver, so an answer of Rx:2 shows
  // that the block instance outweighs age.
  create(tx, 2);
  m.run();
  EXPECT_EQ(m.eventsStarting("output Hi"), (Strings{"output Hi Tx:1->Rx:2 found=1 path=Tx,r,Rx"}));
}

// The ways an output can fail to arrive; the loop in the test below wires the model differently
// for each of them.
enum class Topology { NoPath, CyclicWithTo, CyclicWithoutTo, NoLiveReceiver };

struct RoutingFailure {
  const char *name;
  Topology topology;
  // The text expected after the common warning header. It depends on whether TO was given: with a
  // known receiver the path is missing, without one the search comes back with no receiver.
  const char *warning;
};

TEST(Routing, UndeliverableOutputsWarnAndDiscard) {
  const RoutingFailure cases[] = {
      {"no path", Topology::NoPath, "No path to receiver, signal discarded\n"},
      {"cyclic paths, with TO", Topology::CyclicWithTo, "No path to receiver, signal discarded\n"},
      {"cyclic paths, without TO", Topology::CyclicWithoutTo, "No possible receiver found, signal discarded\n"},
      {"no live receiver", Topology::NoLiveReceiver, "No possible receiver found, signal discarded\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    auto *msg = m.signal("Msg");
    // Rx lacks an instance only in the NoLiveReceiver case. The cases with TO need one, because
    // toRx reads its Self.
    auto &rx = m.process("Rx", {.initialInstances = c.topology == Topology::NoLiveReceiver ? 0 : 1});
    rx.state("s");
    rx.input("s", msg).nextstate("s");
    auto &tx = m.process("Tx");
    tx.state("s");
    // Evaluated when the output runs, not when the transition is built: rx has no instance before
    // m.start().
    auto toRx = [&rx](xProcessInstance *) { return rx.first()->Self; };
    if (c.topology == Topology::CyclicWithTo || c.topology == Topology::CyclicWithoutTo) {
      // Two channels leading into each other and nowhere else.
      auto one = m.path(xEntityKind::Channel, "c1", {msg}, {&xNullProcessNode}, {}, {});
      auto two = m.path(xEntityKind::Channel, "c2", {msg}, {one.first}, {}, {});
      // Closes the loop c1, c2, c1. The first channel was made with the null process in this slot
      // because the second did not exist yet. The test can finish only if the search gives up on
      // the cycle.
      one.first->toList[0] = two.first;
      tx.outPaths({one.first});
      if (c.topology == Topology::CyclicWithTo) tx.start().output(msg, toRx).nextstate("s");
      else tx.start().output(msg).nextstate("s");
    } else if (c.topology == Topology::NoLiveReceiver) {
      // The route is complete and carries Msg, so a missing instance is the only reason left for
      // the failure.
      m.route("r", tx, rx.node(), {msg});
      tx.start().output(msg).nextstate("s");
    } else {
      // Rx is alive and named by TO, but Tx has no outgoing path.
      tx.start().output(msg, toRx).nextstate("s");
    }
    m.start();
    m.run();
    EXPECT_NE(m.printed.find("\nWarning in SDL Output of signal Msg\n"), std::string::npos) << m.printed;
    EXPECT_NE(m.printed.find(c.warning), std::string::npos) << m.printed;
    EXPECT_NE(m.printed.find("Sender: Tx:1\n"), std::string::npos);
    EXPECT_NE(m.printed.find("TRANSITION\n  Process        : Tx:1\n"), std::string::npos);
    EXPECT_EQ(xMonKernel.stopAfterError, 1);
    // With no live receiver there is no port to look at; in the other cases the discarded signal
    // must not have reached it.
    if (rx.first()) {
      EXPECT_TRUE(kit::port(rx.first()).empty());
    }
  }
}

TEST(Routing, SignalToNullWarnsWithoutReceiverLine) {
  Model m;
  auto *msg = m.signal("Msg");
  auto &tx = m.process("Tx");
  tx.state("s");
  // TO is present but yields null, which is a different case from an output without TO and has its
  // own warning text.
  tx.start().output(msg, [](xProcessInstance *) { return xNullPId; }).nextstate("s");
  m.start();
  m.run();
  // Compared with the very start of the printed text, so nothing may come before the warning. The
  // state is the start state because the output runs before the NEXTSTATE.
  const std::string expectedStart =
      "\n************************** WARNING *************************"
      "\nWarning in SDL Output of signal Msg\n"
      "Signal sent to NULL, signal discarded\n"
      "Sender: Tx:1\n"
      "TRANSITION\n"
      "  Process        : Tx:1\n"
      "  State          : start state\n";
  EXPECT_EQ(m.printed.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(m.printed.find("Receiver:"), std::string::npos);
  EXPECT_NE(m.printed.find("TRACE BACK\n  Process        : Tx\n  System         : sys\n"
                           "************************************************************\n"),
            std::string::npos);
}

TEST(Routing, EnvironmentPortKeepsTheLatestTwenty) {
  Model m;
  auto *out = m.signal("Out");
  auto &tx = m.process("Tx");
  tx.state("s");
  auto &t = tx.start();
  // One output more than the environment's port keeps: 21 are sent and 20 remain.
  for (int i = 0; i < 21; ++i) t.output(out);
  t.nextstate("s");
  m.route("toEnv", tx, &xEnvProcessNode, {out});
  m.start();
  m.run();
  EXPECT_EQ(kit::port(xPIdInstance(xEnvPId)).size(), 20u);
  EXPECT_EQ(m.eventsStarting("output Out").front(), "output Out Tx:1->env:1 found=1 path=Tx,toEnv,env");
}

// Input rules on arrival: input, save, discard, the self-sent exception and
// the receiver that already has a selected signal.
TEST(InputPort, ArrivalRules) {
  Model m;
  auto *in = m.signal("In");
  auto *saved = m.signal("Saved");
  auto *junk = m.signal("Junk");
  auto &p = m.process("P");
  p.state("idle").state("busy");
  // Puts Junk into P's signal set without an input or a save, so both states discard it.
  p.accepts({junk});
  p.start().nextstate("idle");
  p.input("idle", in).nextstate("busy");
  p.save("idle", saved);
  p.input("busy", saved).nextstate("busy");
  m.start();
  m.run();
  xProcessInstance *inst = p.first();

  // Delivery happens inside the call, without a step of the main loop, so the port can be checked
  // right away. A discard on arrival is logged as a null transition, while the NEXTSTATE scan
  // further down logs "discard".
  kit::sendFromEnv(junk, inst->Self);  // neither input nor saved: discarded on arrival
  EXPECT_TRUE(kit::port(inst).empty());
  EXPECT_EQ(m.eventsStarting("null-transition"), (Strings{"null-transition Junk"}));

  // Saved arrives first but is not selected. In becomes the selected signal although it stands
  // second in the port, and it stays there until its transition runs.
  kit::sendFromEnv(saved, inst->Self);
  kit::sendFromEnv(in, inst->Self);
  EXPECT_EQ(kit::port(inst), (Strings{"Saved", "In"}));
  ASSERT_NE(inst->SignalEntry, nullptr);
  EXPECT_STREQ(inst->SignalEntry->signal->name, "In");

  // A selected signal exists: even a signal the state discards is kept.
  kit::sendFromEnv(junk, inst->Self);
  EXPECT_EQ(kit::port(inst), (Strings{"Saved", "In", "Junk"}));

  m.clearLog();
  m.run();
  // In busy: Saved is input first; Junk is discarded by the NEXTSTATE scan.
  EXPECT_EQ(m.eventsStarting("transition"), (Strings{"transition P:1 In", "transition P:1 Saved"}));
  EXPECT_EQ(m.eventsStarting("discard"), (Strings{"discard Junk P:1"}));
  EXPECT_TRUE(kit::port(inst).empty());
  // The longest the port has been, not its present length: Saved, In and Junk waited together
  // before the run.
  EXPECT_EQ(p.node()->maxPortLength, 3);
}

TEST(InputPort, SelfSentDiscardIsKept) {
  Model m;
  auto *junk = m.signal("Junk");
  auto &p = m.process("P");
  p.state("s");
  p.accepts({junk});
  p.start().nextstate("s");
  m.start();
  m.run();
  // Sender and receiver are the same instance. Junk has no input in "s" and would be discarded on
  // arrival if it came from outside, but here it stays in the port.
  xOutput(xAllocSignal(junk, p.first()->Self, p.first()->Self), nullptr);
  EXPECT_EQ(kit::port(p.first()), (Strings{"Junk"}));
}

TEST(InputPort, PriorityInputsComeFirstAndSpontaneousAndEnablingConditions) {
  Model m;
  auto *normal = m.signal("Normal");
  auto *urgent = m.signal("Urgent");
  auto *gated = m.signal("Gated");
  auto &p = m.process("P");
  bool open = false;
  p.state("wait").state("s");
  p.start().nextstate("wait");
  p.input("s", normal).nextstate("s");
  p.priorityInput("s", urgent).nextstate("s");
  p.inputIf("s", gated, [&open](xProcessInstance *) { return open; }).nextstate("s");
  p.spontaneous("wait").nextstate("s");
  m.start();
  m.run(1);  // start transition, into "wait"; the spontaneous transition needs the NONE carrier
  xProcessInstance *inst = p.first();
  EXPECT_EQ(xFindInputAction(&xNoneSignalNode, inst, 0), xInput);
  // The slot for spontaneous transitions lies behind those of the signals, at signalSetSize + 1.
  EXPECT_EQ(inst->RestartAddress, p.node()->stateList[1]->restartTable[p.node()->signalSetSize + 1]);
  // A scan restricted to priority inputs passes over the spontaneous transition.
  EXPECT_EQ(xFindInputAction(&xNoneSignalNode, inst, 1), xDiscard);

  // Sets the state directly, so that no scan of the port takes place yet.
  inst->State = p.stateNumber("s");
  ASSERT_EQ(inst->SignalEntry, nullptr);
  // Fill the port while the instance is marked busy, then let NEXTSTATE choose.
  inst->SignalEntry = xAllocSignal(normal, inst->Self, inst->Self);
  xSignalInstance *placeholder = inst->SignalEntry;
  kit::sendFromEnv(gated, inst->Self);
  kit::sendFromEnv(normal, inst->Self);
  kit::sendFromEnv(urgent, inst->Self);
  xReleaseSignal(&placeholder);
  // Cleared by hand, since the release above went through a separate pointer and this field would
  // still refer to the released signal.
  inst->SignalEntry = nullptr;
  // The port holds Gated, Normal, Urgent in this order. Urgent is chosen from the last place
  // because priority inputs are looked for first.
  xNextstate(inst, p.stateNumber("s"));
  ASSERT_NE(inst->SignalEntry, nullptr);
  EXPECT_STREQ(inst->SignalEntry->signal->name, "Urgent");
  m.clearLog();
  m.run();
  // Urgent, then Normal; Gated stays saved while its condition is false.
  EXPECT_EQ(m.eventsStarting("transition"), (Strings{"transition P:1 Urgent", "transition P:1 Normal"}));
  EXPECT_EQ(kit::port(inst), (Strings{"Gated"}));
  open = true;
  // Opening the condition does not by itself touch the waiting signal; a new scan of the port has
  // to ask again.
  xNextstate(inst, p.stateNumber("s"));
  m.run();
  EXPECT_TRUE(kit::port(inst).empty());
}

TEST(InputPort, ContinuousSignalWaitsAndFires) {
  Model m;
  auto &p = m.process("P");
  int counter = 0;
  p.state("s");
  p.start().nextstate("s");
  p.continuous("s", 2, [&counter](xProcessInstance *) { return counter > 0; })
      .then([&counter](xProcessInstance *) { --counter; })
      .nextstate("s");
  m.start();
  m.run();
  xProcessInstance *inst = p.first();
  EXPECT_EQ(xSysD.contWaitList.next, inst);  // waiting in the continuous wait list
  counter = 2;
  // The kernel does not see the counter change, so the waiting conditions have to be asked again
  // explicitly.
  xReevaluateContinuousWaitList();
  ASSERT_NE(inst->SignalEntry, nullptr);
  EXPECT_EQ(inst->SignalEntry->signal, &xContSignalNode);
  // This is the priority 2 passed to continuous(), not the counter: the condition only returns a
  // bool.
  EXPECT_EQ(inst->SignalEntry->ContSignal, 2);
  m.run();
  // The signal fired twice, taking the counter from 2 to 1 to 0. After each NEXTSTATE the
  // condition is asked again, and once it is false the instance waits in the list as before.
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(xSysD.contWaitList.next, inst);
}

}  // namespace

namespace {

TEST(Routing, ProcessGateEndsTheSearchWithoutTheReceiversSignalSet) {
  Model m;
  auto *msg = m.signal("Msg");
  auto &rx = m.process("Rx");
  auto &tx = m.process("Tx");
  rx.state("s");
  tx.state("s");
  // Rx does not list Msg in its signal set; a gate of Rx still delivers it
  // (the process decides on arrival), a channel straight to Rx does not.
  auto gate = m.path(xEntityKind::Gate, "g", {msg}, {rx.node()}, {}, {}, rx.node());
  auto chan = m.path(xEntityKind::Channel, "c", {msg}, {gate.first}, {}, {});
  tx.outPaths({chan.first});
  m.start();
  m.run();
  xEntityNode *path[xMaxPathLength + 1];
  std::int32_t found = 0, length = 0;
  xPId r = xFindReceiver(msg, tx.first()->Self, nullptr, &found, path, &length);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(m.pidText(r), "Rx:1");
  // Both end points count: Tx, c, g and Rx.
  EXPECT_EQ(length, 4);
  EXPECT_EQ(xCheckPath(msg, tx.node(), rx.node(), nullptr, path, &length), 1);
  chan.first->toList[0] = rx.node();  // over a channel the receiver must accept the signal
  // The graph was edited after it had been searched, so the change is announced before the next
  // question.
  xPathGraphChanged();
  EXPECT_EQ(xCheckPath(msg, tx.node(), rx.node(), nullptr, path, &length), -1);
  // No path leads from Rx to itself and Msg is not in its signal set, yet a process can always be
  // asked about itself with this result.
  EXPECT_EQ(xCheckPath(msg, rx.node(), rx.node(), nullptr, path, &length), 1);  // to itself
}

// The same question asked again, after something that changes its answer
// or where the answer lands: each answer is that of the tables as they are.
TEST(InputPort, ARepeatedChoiceAnswersForTheInstanceAndTheTablesAsTheyAre) {
  Model m;
  auto *sig = m.signal("Sig");
  auto *urgent = m.signal("Urgent");
  auto *gated = m.signal("Gated");
  auto &p = m.process("P", {.initialInstances = 2});
  // T never gets an instance; it only supplies a state that serves as super-state in the last
  // case.
  auto &type = m.process("T", {.initialInstances = 0});
  bool open = false;
  p.state("s").state("t");
  p.start().nextstate("s");
  p.input("s", sig).nextstate("s");
  p.priorityInput("s", urgent).nextstate("s");
  p.inputIf("s", gated, [&open](xProcessInstance *) { return open; }).nextstate("s");
  p.save("t", sig);
  type.state("s");
  type.input("s", urgent).nextstate("s");
  m.start();
  m.run();
  xProcessInstance *first = p.first();
  xProcessInstance *second = first->nextInProcess;
  ASSERT_NE(second, nullptr);
  xStateNode *s = p.node()->stateList[p.stateNumber("s")];
  const std::int32_t sigIndex = xSignalIndex(p.node()->signalSet, sig);
  const std::int32_t urgentIndex = xSignalIndex(p.node()->signalSet, urgent);
  // One call of xFindInputAction with the state to set up before it and the answer expected from
  // it.
  struct Ask {
    xProcessInstance *instance;
    const char *state;
    xSignalNode *signal;
    std::int32_t priorityOnly;
    std::int32_t action;
    std::int32_t restart;  // -1: the restart address is left as it was
  };
  // Two questions with a change in between. An answer carried over from the first question would
  // show up as a wrong result of the second.
  struct Case {
    const char *what;
    Ask before;
    std::function<void()> change;
    Ask after;
  };
  const std::int8_t *ownActions = s->actionTable;
  // Two slots more than the signals, all discarding: a state with this table leaves the decision
  // to its super-state.
  const std::vector<std::int8_t> noActions(static_cast<std::size_t>(p.node()->signalSetSize) + 2, xDiscard);
  const std::int32_t sigRestart = s->restartTable[sigIndex];
  const std::int32_t urgentRestart = s->restartTable[urgentIndex];
  const Case cases[] = {
      {"another instance gets its own restart point", {first, "s", sig, 0, xInput, sigRestart}, [] {},
       {second, "s", sig, 0, xInput, sigRestart}},
      {"a priority scan sets no restart point for a plain input", {first, "s", sig, 0, xInput, sigRestart}, [] {},
       {second, "s", sig, 1, xInput, -1}},
      {"a priority input in either scan", {first, "s", urgent, 1, xPrioInput, urgentRestart}, [] {},
       {second, "s", urgent, 0, xPrioInput, urgentRestart}},
      {"an enabling condition is asked every time", {first, "s", gated, 0, xSave, -1}, [&open] { open = true; },
       {first, "s", gated, 0, xInput, s->restartTable[xSignalIndex(p.node()->signalSet, gated)]}},
      {"another state of the same instance", {first, "s", sig, 0, xInput, sigRestart}, [] {},
       {first, "t", sig, 0, xSave, -1}},
      {"a state that hands its inputs to a super-state", {first, "s", urgent, 0, xPrioInput, urgentRestart},
       [&] {
         // T takes Urgent as a plain input, so the answer turns from xPrioInput into xInput. The
         // restart point then comes from slot 0 of T's table, Urgent being the only signal T has.
         s->superState = type.node()->stateList[1];
         s->actionTable = noActions.data();
       },
       {first, "s", urgent, 0, xInput, type.node()->stateList[1]->restartTable[0]}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what an earlier case changed, so that the cases do not depend on their order.
    open = false;
    s->superState = nullptr;
    s->actionTable = ownActions;
    for (const Ask *ask : {&c.before, &c.after}) {
      if (ask == &c.after) c.change();
      ask->instance->State = p.stateNumber(ask->state);
      // A mark that shows whether the call wrote a restart address: for a save, or a plain input
      // in a priority scan, it must still be -1.
      ask->instance->RestartAddress = -1;
      EXPECT_EQ(xFindInputAction(ask->signal, ask->instance, ask->priorityOnly), ask->action);
      EXPECT_EQ(ask->instance->RestartAddress, ask->restart);
    }
  }
  // The state must not keep pointing at noActions, which is declared after the model and therefore
  // destroyed before it.
  s->superState = nullptr;
  s->actionTable = ownActions;
}

TEST(InputPort, SuperStateChainDecidesWhenTheStateDiscards) {
  Model m;
  auto *sig = m.signal("Sig");
  auto &p = m.process("P");
  auto &type = m.process("T", {.initialInstances = 0});
  p.state("s");
  // P knows Sig but its own state has no input for it, so by itself the state discards the signal.
  p.accepts({sig});
  type.state("s");
  type.input("s", sig).nextstate("s");
  m.start();
  m.run();
  xStateNode *own = p.node()->stateList[1];
  xStateNode *inherited = type.node()->stateList[1];
  own->superState = inherited;
  xProcessInstance *inst = p.first();
  EXPECT_EQ(xFindInputAction(sig, inst, 0), xInput);
  // The address and the function below belong together: the restart number counts within T's
  // transition function, not P's.
  EXPECT_EQ(inst->RestartAddress, inherited->restartTable[0]);
  EXPECT_EQ(inst->RestartPAD, type.node()->transitionFn);
  // Without the link the same question is answered by P's own state again.
  own->superState = nullptr;
  EXPECT_EQ(xFindInputAction(sig, inst, 0), xDiscard);
}

}  // namespace
