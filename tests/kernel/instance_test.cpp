// Process instances: creation, numbering, the maximum per block instance,
// stop and reuse of records.
#include <gtest/gtest.h>

#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kit/kit.h"

namespace {

using kit::Model;

TEST(Instances, StaticInstancesStartInRegistrationOrder) {
  Model m;
  auto &a = m.process("A", {.initialInstances = 2});
  auto &b = m.process("B");
  auto &none = m.process("C", {.initialInstances = 0});
  a.state("s");
  b.state("s");
  // Starting the model only creates the static instances and queues them; their start transitions
  // wait for run().
  m.start();
  EXPECT_EQ(kit::readyQueue(), (std::vector<std::string>{"A:1", "A:2", "B:1"}));
  EXPECT_EQ(none.first(), nullptr);
  // Newest first in the active list; static instances have a NULL parent.
  EXPECT_EQ(m.pidText(a.first()->Self), "A:2");
  EXPECT_TRUE(xIsNullPId(a.first()->Parent));
  EXPECT_EQ(a.first()->BlockInstNumber, 1);
  // The state is 0 until the start transition has run; afterwards it is 1, for "s".
  EXPECT_EQ(a.first()->State, 0);
  EXPECT_EQ(a.first()->traceLevel, -1);
  m.run();
  EXPECT_EQ(a.first()->State, 1);
  EXPECT_TRUE(kit::readyQueue().empty());
}

TEST(Instances, CreateStopAndRecreateReuseTheRecordWithTheNextNumber) {
  Model m;
  auto *kill = m.signal("Kill");
  auto &child = m.process("Child", {.initialInstances = 0});
  child.state("s");
  child.input("s", kill).stop();
  auto &parent = m.process("Parent");
  parent.state("s");
  // The child is created within the parent's start transition, so one run() covers both start
  // transitions.
  parent.start().create(child).nextstate("s");
  m.start();
  m.run();

  xProcessInstance *first = child.first();
  ASSERT_NE(first, nullptr);
  // Taken as a copy, since first->Self changes when the record is reused.
  const xPId oldPid = first->Self;
  EXPECT_EQ(m.pidText(oldPid), "Child:1");
  EXPECT_TRUE(xEqPId(parent.first()->Offspring, oldPid));
  EXPECT_TRUE(xEqPId(first->Parent, parent.first()->Self));
  EXPECT_EQ(m.eventsStarting("create"), (std::vector<std::string>{"create Parent:1 Child:1"}));

  kit::sendFromEnv(kill, oldPid);
  m.run();
  EXPECT_EQ(child.first(), nullptr);
  EXPECT_FALSE(xPIdIsCurrent(oldPid));
  // The plus sign marks a PId whose instance is no longer current.
  EXPECT_EQ(m.pidText(oldPid), "Child:1+");

  // A new incarnation reuses the record, with the next instance number.
  xCreateInstance(xAllocSignal(xStartupSignalOf(child.node()), xNullPId, parent.first()->Self), child.node(), 1);
  xProcessInstance *second = child.first();
  // Old and new PId lead to the same record, so only the instance number can tell them apart in
  // the checks below.
  EXPECT_EQ(second, first);
  EXPECT_EQ(m.pidText(second->Self), "Child:2");
  EXPECT_FALSE(xPIdIsCurrent(oldPid));
  EXPECT_TRUE(xPIdIsCurrent(second->Self));

  // A signal to the old PId is reported as sent to a stopped instance.
  m.clearLog();
  // The report is expected at once, with no transition run in between.
  kit::sendFromEnv(kill, oldPid);
  EXPECT_NE(m.printed.find("Signal sent to stopped process instance. Signal discarded\n"), std::string::npos);
  EXPECT_NE(m.printed.find("Receiver: Child:1+\n"), std::string::npos);
  // The second instance has not run yet, so its own startup signal may still be in the port. The
  // Kill sent to the old PId must not be there.
  EXPECT_TRUE(kit::port(second).empty() || kit::port(second) == std::vector<std::string>{"Child"});
}

TEST(Instances, MaximumCountsPerBlockInstanceAndFailedCreateClearsOffspring) {
  Model m;
  auto &child = m.process("Child", {.maxInstances = 1, .initialInstances = 0});
  child.state("s");
  auto &parent = m.process("Parent");
  parent.state("s");
  // The first create sets Offspring to Child:1, and the second exceeds the maximum of 1 and must
  // set it back to null.
  parent.start().create(child).create(child).nextstate("s");
  m.start();
  m.run();
  EXPECT_EQ(xLiveInstances(child.node(), 1), 1);
  EXPECT_TRUE(xIsNullPId(parent.first()->Offspring));
  EXPECT_EQ(m.eventsStarting("create"),
            (std::vector<std::string>{"create Parent:1 Child:1", "create-failed Parent:1 Child"}));

  // Another block instance has its own count.
  xCreateInstance(xAllocSignal(xStartupSignalOf(child.node()), xNullPId, parent.first()->Self), child.node(), 2);
  // The parent's PId is passed as the sender of the startup signal, and through it the null
  // Offspring is replaced by the new child.
  EXPECT_TRUE(xEqPId(parent.first()->Offspring, child.first()->Self));
  EXPECT_EQ(child.first()->BlockInstNumber, 2);
  EXPECT_EQ(xLiveInstances(child.node(), 1), 1);
  EXPECT_EQ(xLiveInstances(child.node(), 2), 1);

  // The monitor may force a creation beyond the maximum.
  xMonKernel.createdByMonitor = 1;
  xCreateInstance(xAllocSignal(xStartupSignalOf(child.node()), xNullPId, xNullPId), child.node(), 1);
  // The flag is global, so it is reset at once; left set, it would lift the maximum for later
  // creations as well.
  xMonKernel.createdByMonitor = 0;
  // Two live instances in block instance 1, although the maximum is 1.
  EXPECT_EQ(xLiveInstances(child.node(), 1), 2);
}

TEST(Instances, TooManyStaticInstancesReportAndTheSimulationGoesOn) {
  Model m;
  auto &p = m.process("Worker", {.maxInstances = 1, .initialInstances = 2});
  p.state("s");
  m.start();
  EXPECT_EQ(m.printed,
            "\n*************************** ERROR **************************"
            "\nError in SDL Create: Process Worker\n"
            "More static instances then maximum number of instances.\n"
            "************************************************************\n");
  // Unlike a failed import or view, this error does not ask the simulation to stop.
  EXPECT_EQ(xMonKernel.stopAfterError, 0);
  // Of the two instances asked for, the one within the maximum is still created, and it runs
  // normally below.
  EXPECT_EQ(xLiveInstances(p.node(), 1), 1);
  m.run();
  EXPECT_EQ(p.first()->State, 1);
}

TEST(Instances, StopDiscardsPortSignalsAndRemovesTimers) {
  Model m;
  auto *go = m.signal("Go");
  auto *other = m.signal("Other");
  auto *tick = m.timer("Tick");
  auto &p = m.process("P");
  p.state("s").state("busy");
  p.start().set(tick, xTimeMake(5, 0)).nextstate("s");
  p.input("s", go).nextstate("busy");
  // Saving keeps Other in the port while the instance is busy, so there is a signal left to
  // discard at the stop.
  p.save("busy", other);
  p.input("busy", go).stop();
  m.start();
  // Limited to the start transition, so that the timer set for time 5 is still pending when the
  // instance stops.
  m.run(1);
  EXPECT_EQ(xTimerCount(), 1);
  kit::sendFromEnv(go, p.first()->Self);
  m.step();  // s -> busy
  kit::sendFromEnv(other, p.first()->Self);
  kit::sendFromEnv(go, p.first()->Self);
  // The saved Other stands ahead of Go in the port, yet the next step must pass over it and take
  // Go.
  EXPECT_EQ(kit::port(p.first()), (std::vector<std::string>{"Other", "Go"}));
  m.clearLog();
  m.step();  // STOP
  EXPECT_EQ(p.first(), nullptr);
  EXPECT_EQ(xTimerCount(), 0);
  // The order matters: the stop is logged first, then the loss of the waiting signal, then the
  // removal of the timer.
  EXPECT_EQ(m.events, (std::vector<std::string>{"transition P:1 Go", "stop P:1", "msc-lost-at-stop Other P:1",
                                                "timer-removed Tick"}));
  EXPECT_EQ(m.run(), 0);  // nothing left: the timer never expires
  // A timer left behind would have moved the clock to 5.
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(0, 0)));
}

}  // namespace
