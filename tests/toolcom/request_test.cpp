// The request/reply layer of the tool link in this process, against the
// real router and raw channels as the other tools: which message is the
// reply, what waits for later and in which order, the operations of the
// router, and the nested monitor run while the test tool schedules.
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "tests/toolcom/world.h"
#include "toolcom/toollink.h"

using namespace world;

namespace {

// What the tool link handed to the monitor.
struct MonitorRecord {
  std::vector<std::string> commands;
  bool pending = false;
  int nestedRuns = 0;
  std::int32_t peerDuringRun = 0;
} gRecord;

void recordCommand(const char *text, bool) {
  gRecord.commands.push_back(text);
  gRecord.pending = true;
}
bool recordedPending() { return gRecord.pending; }
std::string noQuery(const char *, std::int32_t, std::int32_t, std::size_t) { return "0 "; }
// The nested monitor run: takes the command, and serves the link as the
// monitor does while it waits for input.
void nestedRun() {
  ++gRecord.nestedRuns;
  gRecord.peerDuringRun = xToolLink.nestedPeer;
  gRecord.pending = false;
  xPollTools();
}
void noEditor() {}

class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(router.started());
    xResetHooks();
    gRecord = MonitorRecord{};
    xLinkMonitor = xToolLinkMonitor{recordCommand, recordedPending, noQuery, nestedRun, noEditor, nullptr};
    std::int32_t pid = 0;
    ASSERT_TRUE(xConnectToRouter("request_test", &pid));
    xToolLink = xToolLinkState{};
    xToolLink.connected = 1;
    xToolLink.ownPid = pid;
    for (RawChannel *c : {&a, &b}) ASSERT_TRUE(c->ok());
    aPid = a.registerAs(42000);
    bPid = b.registerAs(98000);
    ASSERT_GT(aPid, 0);
    ASSERT_GT(bPid, 0);
  }
  void TearDown() override { xEndToolLink(); }
  // Sends from a channel and waits until the router has passed it on (a
  // round trip through the router behind it; what the channel receives
  // meanwhile is passed over).
  static void sendThrough(RawChannel &from, const pmWireMessage &m) {
    ASSERT_TRUE(from.send(m));
    ASSERT_TRUE(from.send(RawChannel::message(0, 1103, "1")));
    pmWireMessage reply;
    do ASSERT_TRUE(from.receive(&reply));
    while (reply.number != 1203);
  }
  // The next message a channel receives must be this one.
  static void expectMessage(RawChannel &at, std::int32_t number, const std::string &text) {
    pmWireMessage m;
    ASSERT_TRUE(at.receive(&m)) << "waiting for " << number;
    EXPECT_EQ(m.number, number);
    EXPECT_EQ(std::string(m.text.c_str()), text);
  }

  RuntimeDir dir;
  RouterProcess router;
  RawChannel a = RawChannel::tcp(router.port());
  RawChannel b = RawChannel::tcp(router.port());
  std::int32_t aPid = 0, bPid = 0;
};

TEST_F(Request, OnlyTheReceiversReplyEndsTheWaitAndTheRestWaitsInOrder) {
  const std::int32_t self = xToolLink.ownPid;
  sendThrough(b, RawChannel::message(self, 25201, "0 from the wrong tool"));
  sendThrough(b, RawChannel::message(self, 18101, "Now"));
  sendThrough(b, RawChannel::message(self, 9105, "x"));
  sendThrough(a, RawChannel::message(self, 25202, "0 another operation"));
  sendThrough(a, RawChannel::message(self, 26201, "0 another family"));
  sendThrough(a, RawChannel::message(self, 25201, "7 the reply"));
  std::string reply;
  EXPECT_EQ(xRequest(aPid, 25101, "question", &reply), 7);
  EXPECT_EQ(reply, "7 the reply");
  expectMessage(a, 25101, "question");

  // The five others come back in their order of arrival.
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {bPid, 25201}, {bPid, 18101}, {bPid, 9105}, {aPid, 25202}, {aPid, 26201}};
  for (const auto &[sender, number] : expected) {
    std::int32_t s = 0, n = 0, length = 0;
    std::string text;
    ASSERT_EQ(xNextToolMessage(0, &s, &n, &text, &length), 0);
    EXPECT_EQ(s, sender);
    EXPECT_EQ(n, number);
    EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
  }
}

TEST_F(Request, KeptMessagesAreHandledByTheNextPollBeforeNewOnes) {
  const std::int32_t self = xToolLink.ownPid;
  sendThrough(b, RawChannel::message(self, 18101, "first"));
  sendThrough(b, RawChannel::message(self, 9105, "x"));
  sendThrough(a, RawChannel::message(self, 25201, "0"));
  ASSERT_EQ(xRequest(aPid, 25101, "q", nullptr), 0);
  sendThrough(b, RawChannel::message(self, 18101, "second"));
  // One command at a time: what came behind it waits until the monitor has
  // read it, and then goes before the new one.
  xPollTools();
  EXPECT_EQ(gRecord.commands, std::vector<std::string>{"first"});
  expectMessage(b, 18201, "0");
  gRecord.pending = false;
  xPollTools();
  EXPECT_EQ(gRecord.commands, (std::vector<std::string>{"first", "second"}));
  expectMessage(b, 9205, "2 \"Service not supported\"");
  expectMessage(b, 18201, "0");
}

TEST_F(Request, ResultsWithoutAProperReply) {
  const std::int32_t self = xToolLink.ownPid;
  // No text, a text that is no number, a receiver that ends meanwhile.
  sendThrough(a, RawChannel::message(self, 25201, ""));
  std::string reply = "stale";
  EXPECT_EQ(xRequest(aPid, 25101, "q", &reply), xRequestNoReply);
  EXPECT_EQ(reply, "");
  sendThrough(a, RawChannel::message(self, 25201, "yes"));
  EXPECT_EQ(xRequest(aPid, 25101, "q", &reply), xRequestNoReply);
  EXPECT_EQ(reply, "yes");
  sendThrough(a, RawChannel::message(0, 3003, ""));
  EXPECT_EQ(xRequest(aPid, 25101, "q", &reply), xRequestNoReply);
  // A receiver pid that cannot be sent to.
  EXPECT_EQ(xRequest(-5, 25101, "q", &reply), xRequestSendFailed);
}

TEST_F(Request, OperationsOfTheRouter) {
  EXPECT_EQ(xFindTool(42000), aPid);
  EXPECT_EQ(xFindTool(77000), 0);
  EXPECT_NE(xToolAlive(bPid), 0);
  EXPECT_EQ(xToolAlive(123), 0);
  EXPECT_EQ(xStartTool(77000), 0);  // not in the tool table
}

TEST_F(Request, ACommandWhileTheTestToolSchedulesRunsTheMonitorNested) {
  const std::int32_t self = xToolLink.ownPid;
  // Before the command: a request from another tool is answered at once,
  // not kept.  The command runs the monitor, during which the scheduling
  // reply arrives and is taken as the answer.
  sendThrough(b, RawChannel::message(self, 9105, "x"));
  sendThrough(a, RawChannel::message(self, 18101, "Go"));
  sendThrough(a, RawChannel::message(self, 42201, "0 scheduled"));
  std::string reply;
  EXPECT_EQ(xRequest(aPid, 42101, "schedule", &reply), 0);
  EXPECT_EQ(reply, "0 scheduled");
  EXPECT_EQ(gRecord.commands, std::vector<std::string>{"Go"});
  EXPECT_EQ(gRecord.nestedRuns, 1);
  EXPECT_EQ(gRecord.peerDuringRun, aPid);
  EXPECT_EQ(xToolLink.nestedPeer, 0);
  expectMessage(b, 9205, "2 \"Service not supported\"");
  expectMessage(a, 42101, "schedule");
  expectMessage(a, 18201, "0");
  std::int32_t s = 0, n = 0, length = 0;
  std::string text;
  EXPECT_NE(xNextToolMessage(0, &s, &n, &text, &length), 0) << n;
}

TEST_F(Request, TheTestToolEndingWhileTheMonitorRunsNestedEndsTheWait) {
  const std::int32_t self = xToolLink.ownPid;
  sendThrough(a, RawChannel::message(self, 18101, "Go"));
  // Its end reaches the nested run's poll, not the request's own wait.
  sendThrough(a, RawChannel::message(0, 3003, ""));
  std::string reply;
  EXPECT_EQ(xRequest(aPid, 42101, "schedule", &reply), xRequestNoReply);
  EXPECT_EQ(gRecord.nestedRuns, 1);
  EXPECT_EQ(xToolLink.nestedPeer, 0);
  // The next scheduling request waits for its own reply again.
  sendThrough(a, RawChannel::message(self, 42201, "0 scheduled"));
  EXPECT_EQ(xRequest(aPid, 42101, "schedule", &reply), 0);
}

TEST_F(Request, TheSchedulingReplyMayComeAfterTheNestedRun) {
  const std::int32_t self = xToolLink.ownPid;
  sendThrough(a, RawChannel::message(self, 18101, "Next-Transition"));
  sendThrough(a, RawChannel::message(self, 42201, "3 refused"));
  // A nested run that does not serve the link: the reply is then found by
  // the request's own wait after the run.
  xLinkMonitor.runNested = [] {
    ++gRecord.nestedRuns;
    gRecord.pending = false;
  };
  std::string reply;
  EXPECT_EQ(xRequest(aPid, 42101, "schedule", &reply), 3);
  EXPECT_EQ(reply, "3 refused");
  EXPECT_EQ(gRecord.nestedRuns, 1);
}

}  // namespace
