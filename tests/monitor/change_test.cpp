// Change commands on a synthetic system: timers set and reset from the
// monitor, Create beyond the maximal number of instances, Nextstate and
// Stop on the scope instance.
#include <gtest/gtest.h>

#include <string>

#include "kernel/hooks.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/scope.h"
#include "console.h"
#include "start_monitor.h"

namespace {


class ChangeFixture : public ::testing::Test {
 protected:
  kit::Model m;
  Console console;
  xSignalNode *t = nullptr;
  xSignalNode *go = nullptr;
  xProcessInstance *p = nullptr;

  void SetUp() override {
    go = m.signal("go");
    auto &proc = m.process("P", {.maxInstances = 1});
    // Generated code declares a process's timers inside the process.
    t = m.timer("t");
    t->parent = proc.node();
    proc.state("idle").state("busy");
    proc.start().nextstate("idle");
    proc.input("idle", go).nextstate("busy");
    proc.input("busy", t).nextstate("idle");
    m.start();
    m.run();
    startMonitor();
    p = proc.first();
    xCurrentScope = {p, nullptr, nullptr};
    console.printed();
  }

  std::string run(const std::string &line) {
    xSetPendingCommand((line + "\n").c_str());
    char word[xTokenSize];
    EXPECT_EQ(xGetToken(word), xxId);
    EXPECT_TRUE(xDispatchCommand(word));
    xClearLine();
    return console.printed();
  }
};

TEST_F(ChangeFixture, SetAndResetTimerPrintTheirReportsWithoutTrace) {
  EXPECT_EQ(run("Set-Timer t 10"), "Set action performed for timer t\n");
  ASSERT_EQ(xTimerCount(), 1);
  EXPECT_EQ(xFirstTimer()->expiry.s, 10);
  EXPECT_TRUE(xTimerActive(t, p));
  EXPECT_EQ(run("Reset-Timer t"), "Reset action performed for timer t\n");
  EXPECT_EQ(xTimerCount(), 0);
  EXPECT_EQ(run("Set-Timer x 10"), "Name was not found: x\n");
  EXPECT_EQ(run("Set-Timer t nonsense"), "Illegal syntax\n");
  EXPECT_EQ(xTimerCount(), 0) << "a failed Set-Timer sets nothing";
}

TEST_F(ChangeFixture, CreateBeyondTheMaximumAsks) {
  // The answer to the question is on the line, so the question is not shown.
  EXPECT_EQ(run("Create P null n"), "No process created\n");
  EXPECT_EQ(xLiveInstances(p->process, 1), 1);
  const std::string created = run("Create P null y");
  EXPECT_NE(created.find("Process instance P:2 created\n"), std::string::npos) << created;
  EXPECT_EQ(xLiveInstances(p->process, 1), 2);
}

TEST_F(ChangeFixture, NextstateAndStopOnTheScope) {
  EXPECT_EQ(run("Nextstate busy"), "Nextstate busy for process P:1\n");
  EXPECT_EQ(p->State, 2);
  EXPECT_EQ(run("Nextstate nosuch"), "Name was not found: nosuch\n");
  EXPECT_EQ(run("Stop P"), "P:1 stopped\n");
  EXPECT_EQ(p->process->activeList, nullptr);
  EXPECT_EQ(run("Stop P"), "No active instance\nNo process\n");
}

}  // namespace
