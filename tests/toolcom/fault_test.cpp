// The tool link under faults, with real processes: the router killed (and a
// new one started), tools that die in the middle of a request, slow tools
// and a router that dribbles a frame, floods of messages, and channels that
// end in the middle of a frame.  The simulator must never hang, never lose
// a complete message, and say what happened.  Every wait is bounded.
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/toolcom/world.h"

using namespace world;

namespace {

const std::string kAuthParamValues = "'alice' 'realm' 'pw' 'REGISTER' 'example.com' 'n1'";
const std::string kLostContact = "\nLost contact with the Vedevevare. Running stand-alone.\n";
const std::string kPrompt = "\nCommand : ";
const std::string kReference = "#QDRREF(SDL,sdl/digest_request.spr(1),155(70,185),1,1)";
const std::string kCouldNotShow = "Could not show " + kReference + ".\nThis message is only given once.\n";

std::string textOf(const pmWireMessage &m) { return std::string(m.text.c_str()); }

std::size_t count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A simulator at its prompt.
class Console {
 public:
  Console(const std::vector<std::string> &args, const std::vector<std::string> &env)
      : sim(std::make_unique<SimProcess>(args, env)) {}
  // Types a command and waits for the prompt after it; the output between.
  std::string command(const std::string &line) {
    sim->clearOutput();
    sim->type(line + "\n");
    EXPECT_TRUE(sim->awaitOutput(kPrompt)) << line << ":\n" << sim->output();
    const std::string &out = sim->output();
    return out.substr(0, out.rfind(kPrompt));
  }
  // Still alive and stand-alone: it computes and has no link.
  void goesOnAlone() {
    EXPECT_EQ(command("Start-SDL-Env"), "No connection with the Vedevevare\n");
    EXPECT_EQ(command("Output-To Auth_param (" + kAuthParamValues + ") digest_request"),
              "Signal Auth_param was sent to digest_request:1 from env:1\n");
    command("Go");
    EXPECT_EQ(command("Now"), "Now = 0.0000\n");
    sim->type("Exit\n");
    EXPECT_EQ(sim->finish(), 0);
  }
  std::unique_ptr<SimProcess> sim;
};

// ---------------------------------------------------------------------------
// The router killed
// ---------------------------------------------------------------------------

// An organizer that takes the show requests and never answers.
RawChannel silentOrganizer(int routerPort) {
  RawChannel c = RawChannel::tcp(routerPort);
  EXPECT_GT(c.registerAs(5000), 0);
  return c;
}

// Makes the simulator wait in a show request to the silent organizer.
void showAndWait(Console &console, RawChannel &organizer) {
  console.command("Breakpoint-At " + kReference + " -");
  console.sim->clearOutput();
  console.sim->type("Show-Breakpoint 1\n");
  pmWireMessage m;
  ASSERT_TRUE(organizer.receive(&m));
  ASSERT_EQ(m.number, 5104);
  EXPECT_EQ(textOf(m), "\"" + kReference + "\" 0");
}

struct Transport {
  const char *name;
  bool tcp;
};

class RouterKilled : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override { ASSERT_TRUE(router->started()); }
  std::vector<std::string> simEnv() const {
    if (GetParam().tcp) return {"POSTPORT=" + router->portText()};
    return {};
  }
  // A simulator that connected by itself.
  std::unique_ptr<Console> connect() {
    auto console = std::make_unique<Console>(std::vector<std::string>{}, simEnv());
    EXPECT_TRUE(console->sim->awaitOutput("Connected with the Vedevevare.\n")) << console->sim->output();
    EXPECT_TRUE(console->sim->awaitOutput(kPrompt));
    return console;
  }
  RuntimeDir dir;
  std::unique_ptr<RouterProcess> router = std::make_unique<RouterProcess>();
};

INSTANTIATE_TEST_SUITE_P(Transports, RouterKilled,
                         ::testing::Values(Transport{"local", false}, Transport{"tcp", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(RouterKilled, AConnectedSimulatorSaysSoAndGoesOnAloneAndANewRouterDoesNotKnowIt) {
  enum class While { idle, goForever, request };
  for (const While during : {While::idle, While::goForever, While::request}) {
    SCOPED_TRACE(static_cast<int>(during));
    if (!router) router = std::make_unique<RouterProcess>();
    ASSERT_TRUE(router->started());
    std::unique_ptr<Console> console = connect();
    const std::string pid = std::to_string(listedTool(26000));
    RawChannel organizer = silentOrganizer(router->port());
    std::string expected = kLostContact;
    switch (during) {
      case While::idle:
        break;
      case While::goForever: {
        console->sim->type("Go-Forever\n");
        // It serves the link while it runs.
        EXPECT_EQ(runTool({"run", pid, "[1 Digest"}).output, "1.(charstring)\n");
        break;
      }
      case While::request:
        showAndWait(*console, organizer);
        expected = kCouldNotShow + "\nCommand : " + kLostContact;
        break;
    }
    console->sim->clearOutput();
    router->kill();
    ASSERT_TRUE(console->sim->awaitOutput(expected)) << console->sim->output();
    if (during == While::goForever) {
      // Still running: the interrupt key stops it.
      console->sim->type("\n");
      ASSERT_TRUE(console->sim->awaitOutput("Execution interrupted by user\n" + kPrompt)) << console->sim->output();
    }
    // A new router in the same place: the simulator stays alone, the router
    // does not list it, and its tools cannot reach it.
    router = std::make_unique<RouterProcess>();
    ASSERT_TRUE(router->started());
    const std::vector<std::string> toolEnv = {"POSTPORT=" + router->portText()};
    // Found over TCP and by its window (the dead router's is passed over),
    // the router lists the listing client and no simulator.
    for (const std::vector<std::string> &env : {toolEnv, std::vector<std::string>{}}) {
      EXPECT_NE(listedTool(98000, env), 0);
      EXPECT_EQ(listedTool(26000, env), 0);
    }
    // A request to its old pid is answered by the router: no such pid.
    RawChannel tool = RawChannel::tcp(router->port());
    ASSERT_GT(tool.registerAs(98000), 0);
    ASSERT_TRUE(tool.send(RawChannel::message(std::atoi(pid.c_str()), 25101, "x")));
    pmWireMessage m;
    ASSERT_TRUE(tool.receive(&m));
    EXPECT_EQ(m.number, 25201);
    EXPECT_EQ(m.sender, 0);
    EXPECT_EQ(textOf(m), "1009 \"Vedevevare has no such client pid\"");
    console->goesOnAlone();
    router.reset();
  }
}

TEST(RouterKilledUnderASimulatorItStarted, TheSimulatorEnds) {
  for (const bool inRequest : {false, true}) {
    SCOPED_TRACE(inRequest);
    RuntimeDir dir;
    RouterProcess router;
    ASSERT_TRUE(router.started());
    Console console({"-post"}, {"POSTPID=" + std::to_string(router.pid())});
    ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
    RawChannel organizer = silentOrganizer(router.port());
    if (inRequest) showAndWait(console, organizer);
    router.kill();
    EXPECT_EQ(console.sim->finish(), 0);
    EXPECT_EQ(console.sim->output().find("Lost contact"), std::string::npos) << console.sim->output();
  }
}

// ---------------------------------------------------------------------------
// Tools that die in the middle of a request
// ---------------------------------------------------------------------------

// A router whose tool table starts scripted tools for the given types, and
// a simulator connected to it.
class World {
 public:
  explicit World(const std::map<int, std::string> &tools) {
    const std::string table = dir.path() + "/tools.tab";
    {
      std::ofstream out(table);
      for (const auto &[type, args] : tools) out << type << " " << SCRIPTED_TOOL_PATH << " " << type << " " << args << "\n";
    }
    router = std::make_unique<RouterProcess>(std::vector<std::string>{"-t", table});
    console = std::make_unique<Console>(std::vector<std::string>{}, std::vector<std::string>{});
  }
  bool started() {
    return router->started() && console->sim->awaitOutput("Connected with the Vedevevare.\n") &&
           console->sim->awaitOutput(kPrompt);
  }
  RuntimeDir dir;
  std::unique_ptr<RouterProcess> router;
  std::unique_ptr<Console> console;
};

TEST(ToolDies, InTheMiddleOfARequestTheSimulatorSaysSoAndGoesOn) {
  struct Case {
    const char *name;
    std::map<int, std::string> table;  // tools the router starts
    std::vector<std::string> tool;     // a tool the test starts
    std::vector<std::string> setup;
    std::string command;
    std::string request;  // what the tool printed when it has the request
    std::int32_t type;    // the type of the tool that is killed
    std::string output;   // in the output of the command
    std::string next, nextOutput;
  };
  const std::string output = "Output-To Auth_param (" + kAuthParamValues + ") digest_request";
  const Case cases[] = {
      {"coverage viewer", {{11000, "11101=-"}}, {}, {}, "Show-Coverage-Viewer", "11000 got 11101 ", 11000,
       "\nUnable to start coverage viewer.\n", "Now", "Now = 0.0000\n"},
      {"editor", {{6000, "3154=0|0|-"}}, {}, {}, "Connect-To-Editor", "\"&Remove Breakpoint\"", 6000,
       "Editor could not be connected\n", "Disconnect-Editor", "Editor not connected\n"},
      {"organizer", {}, {"5000", "5104=-"}, {"Breakpoint-At " + kReference + " -"}, "Show-Breakpoint 1",
       "5000 got 5104 ", 5000, kCouldNotShow, "Now", "Now = 0.0000\n"},
      {"test tool scheduling", {}, {"42000", "42101=-"}, {"Start-VORN-Com"}, "Call-SDL-Env", "42000 got 42101 ",
       42000, "Checking for incoming signals from the Vedevevare\nError in VORN communication while scheduling\n",
       "Call-SDL-Env",
       "Checking for incoming signals from the Vedevevare\n\nNo contact with VORN.\n"
       "Continuing without VORN communication.\n"},
      {"test tool signal", {}, {"42000", "42101=0~0.0000~0", "42103=-"}, {"Start-VORN-Com", output}, "Go",
       "42000 got 42103 ", 42000,
       "Error while sending signal to VORN.\nError in connection with VORN for SDL signal Digest\n", "Now",
       "Now = 0.0000\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    World world(c.table);
    ASSERT_TRUE(world.started());
    Console &console = *world.console;
    std::unique_ptr<Scripted> tool;
    if (!c.tool.empty()) {
      tool = std::make_unique<Scripted>(c.tool);
      ASSERT_TRUE(tool->awaitOutput("ready\n"));
    }
    for (const std::string &line : c.setup) console.command(line);
    console.sim->clearOutput();
    console.sim->type(c.command + "\n");
    if (tool) {
      ASSERT_TRUE(tool->awaitOutput(c.request)) << tool->output();
      tool->kill();
    } else {
      ASSERT_TRUE(world.router->awaitOutput(c.request)) << world.router->output();
      const std::int32_t pid = listedTool(c.type);
      ASSERT_GT(pid, 0);
      xPlatformSignalProcess(pid, true);
    }
    ASSERT_TRUE(console.sim->awaitOutput(kPrompt)) << console.sim->output();
    EXPECT_NE(console.sim->output().find(c.output), std::string::npos) << console.sim->output();
    EXPECT_EQ(console.command(c.next), c.nextOutput);
    console.sim->type("Exit\n");
    EXPECT_EQ(console.sim->finish(), 0);
  }
}

TEST(ToolDies, TheUiOfASimulatorTheRouterStartedEndsItAlsoWhileItsAnswerIsAwaited) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  auto ui = std::make_unique<RawChannel>(RawChannel::tcp(router.port()));
  const std::int32_t uiPid = ui->registerAs(18000);
  ASSERT_GT(uiPid, 0);
  SimProcess sim({"-post", std::to_string(uiPid)}, {"POSTPID=" + std::to_string(router.pid())});
  // The welcome is the first output request; it is never answered, and the
  // UI's channel ends without a word.
  pmWireMessage m;
  ASSERT_TRUE(ui->receive(&m));
  EXPECT_EQ(m.number, 18103);
  ui.reset();
  EXPECT_EQ(sim.finish(), 0);
  EXPECT_EQ(sim.output(), "");
}

// ---------------------------------------------------------------------------
// Slow tools
// ---------------------------------------------------------------------------

TEST(SlowTool, ItsLateReplyIsTakenAndWhatCameMeanwhileWaitsItsTurn) {
  World world({});
  ASSERT_TRUE(world.started());
  Console &console = *world.console;
  const std::string pid = std::to_string(listedTool(26000));
  Scripted organizer({"5000", "5104=0", "delay:1500"});
  Scripted testTool({"42000", "42101=0~5.0000~0", "delay:1500"});
  ASSERT_TRUE(organizer.awaitOutput("ready\n"));
  ASSERT_TRUE(testTool.awaitOutput("ready\n"));
  console.command("Breakpoint-At " + kReference + " -");
  console.sim->clearOutput();
  console.sim->type("Show-Breakpoint 1\n");
  ASSERT_TRUE(organizer.awaitOutput("5000 got 5104 "));
  // A query while the simulator waits: answered after the reply.
  ToolProcess query({"run", pid, "[1 Digest"});
  ASSERT_TRUE(query.awaitOutput("1.(charstring)\n")) << query.output();
  EXPECT_EQ(query.finish(), 0);
  ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
  EXPECT_EQ(console.sim->output().find("Could not show"), std::string::npos) << console.sim->output();
  // The test tool's late time is taken.
  EXPECT_EQ(console.command("Start-VORN-Com"), "Handling of VORN communication started\n");
  EXPECT_EQ(console.command("Call-SDL-Env"), "Checking for incoming signals from the Vedevevare\n");
  EXPECT_EQ(console.command("Now"), "Now = 5.0000\n");
  console.sim->type("Exit\n");
  EXPECT_EQ(console.sim->finish(), 0);
}

TEST(SlowTool, AFrameSentInPiecesOrCutOffByTheToolReachesTheSimulatorWholeOrNotAtAll) {
  World world({});
  ASSERT_TRUE(world.started());
  Console &console = *world.console;
  const std::int32_t simPid = listedTool(26000);
  RawChannel tool = RawChannel::tcp(world.router->port());
  ASSERT_GT(tool.registerAs(98000), 0);
  std::string frame;
  pmFrameEncode(RawChannel::message(simPid, 18107, "Now"), &frame);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    ASSERT_TRUE(tool.sendBytes(frame.substr(i, 1)));
    xPlatformSleepMs(10);
  }
  pmWireMessage m;
  ASSERT_TRUE(tool.receive(&m));
  EXPECT_EQ(m.number, 18207);
  EXPECT_EQ(textOf(m), "0 Now = 0.0000\n");
  // A whole command, then the tool goes in the middle of the next frame.
  console.sim->clearOutput();
  std::string cut;
  pmFrameEncode(RawChannel::message(simPid, 18101, "Now"), &cut);
  pmFrameEncode(RawChannel::message(simPid, 18101, "Show-Versions"), &cut);
  ASSERT_TRUE(tool.sendBytes(cut.substr(0, cut.size() - 5)));
  ASSERT_TRUE(tool.receive(&m));
  EXPECT_EQ(m.number, 18201);
  { RawChannel gone = std::move(tool); }
  ASSERT_TRUE(console.sim->awaitOutput("Now = 0.0000\n" + kPrompt)) << console.sim->output();
  EXPECT_EQ(console.command("Now"), "Now = 0.0000\n");
  EXPECT_EQ(console.sim->output().find("Program generated"), std::string::npos) << console.sim->output();
  console.sim->type("Exit\n");
  EXPECT_EQ(console.sim->finish(), 0);
}

// A router of the test's own that speaks the wire forms by hand: it takes
// the simulator's registration and then sends what a test wants, in pieces
// or cut off.  TCP on a loopback port, or a router window of its own.
class HandRouter {
 public:
  HandRouter(bool local, const std::string &dir) : local_(local) {
    if (local) {
      std::string path;
      xPlatformWindowPath(dir, pmRouterWindowClass, std::to_string(kPid), &path);
      listen_ = xPlatformWindowListen(path);
    } else {
      listen_ = xPlatformTcpListen(nullptr, 0, &port_);
    }
  }
  ~HandRouter() { xPlatformCloseFd(listen_); }
  std::vector<std::string> env() const {
    if (local_) return {"POSTPID=" + std::to_string(kPid)};
    return {"POSTPORT=" + std::to_string(port_)};
  }
  // Accepts the simulator's channel and registers it as pid `pid`; null on
  // time-out.  Local connections that only look whether the window is
  // alive are passed over.
  std::unique_ptr<RawChannel> accept(std::int32_t pid) {
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    while (xPlatformMonotonicMs() < deadline) {
      xWaitItem item{listen_, xWaitRead, 0};
      if (xPlatformWait(&item, 1, static_cast<int>(deadline - xPlatformMonotonicMs())) <= 0) break;
      std::string peer;
      std::int64_t process = 0;
      const int fd = local_ ? xPlatformWindowAccept(listen_, &peer, &process) : xPlatformTcpAccept(listen_);
      if (fd < 0) continue;
      auto channel = std::make_unique<RawChannel>(RawChannel::adopt(fd, local_));
      pmWireMessage m;
      if (!channel->receive(&m, 2000) || m.number != xMsgRegister) continue;
      channel->send(RawChannel::message(pid, xMsgRegisterReply, "0 " + std::to_string(pid) + " sdlsim"));
      if (!channel->receive(&m) || m.number != xMsgRegistered) return nullptr;
      return channel;
    }
    return nullptr;
  }
  static constexpr std::int32_t kPid = 4242;
  static constexpr std::int32_t kTool = 99;  // the sender of what it sends

 private:
  bool local_;
  int listen_ = -1;
  int port_ = 0;
};

// The frame of a message from the hand router's tool to the simulator.
std::string frameOf(std::int32_t number, const std::string &text) {
  pmWireMessage m = RawChannel::message(HandRouter::kPid, number, text);
  m.sender = HandRouter::kTool;
  std::string bytes;
  pmFrameEncode(m, &bytes);
  return bytes;
}

TEST(SlowRouter, AFrameThatComesByteByByteIsTakenWhole) {
  RuntimeDir dir;
  HandRouter hand(false, dir.path());
  Console console({}, hand.env());
  std::unique_ptr<RawChannel> channel = hand.accept(console.sim->pid());
  ASSERT_TRUE(channel);
  ASSERT_TRUE(console.sim->awaitOutput("Connected with the Vedevevare.\n"));
  ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
  // One byte every 20 ms, with a pause longer than the wait for the rest of
  // a begun frame after the tenth.
  const std::string frame = frameOf(18107, "Now");
  for (std::size_t i = 0; i < frame.size(); ++i) {
    ASSERT_TRUE(channel->sendBytes(frame.substr(i, 1)));
    xPlatformSleepMs(i == 10 ? 2500 : 20);
  }
  pmWireMessage m;
  ASSERT_TRUE(channel->receive(&m));
  EXPECT_EQ(m.number, 18207);
  EXPECT_EQ(m.receiver, HandRouter::kTool);
  EXPECT_EQ(textOf(m), "0 Now = 0.0000\n");
  console.sim->clearOutput();
  console.sim->type("Now\n");
  EXPECT_TRUE(console.sim->awaitOutput("Now = 0.0000\n"));
  console.sim->type("Exit\n");
  EXPECT_EQ(console.sim->finish(), 0);
}

// ---------------------------------------------------------------------------
// Channels that end in the middle of a frame
// ---------------------------------------------------------------------------

TEST(ChannelEnds, InTheMiddleOfAFrameTheCompleteMessageBeforeItIsHandled) {
  RuntimeDir dir;
  HandRouter hand(false, dir.path());
  Console console({}, hand.env());
  std::unique_ptr<RawChannel> channel = hand.accept(console.sim->pid());
  ASSERT_TRUE(channel);
  ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
  console.sim->clearOutput();
  ASSERT_TRUE(channel->sendBytes(frameOf(18101, "Now") + frameOf(18101, "Show-Versions").substr(0, 27)));
  pmWireMessage m;
  ASSERT_TRUE(channel->receive(&m));
  EXPECT_EQ(m.number, 18201);
  channel.reset();
  ASSERT_TRUE(console.sim->awaitOutput("Now = 0.0000\n")) << console.sim->output();
  ASSERT_TRUE(console.sim->awaitOutput(kLostContact)) << console.sim->output();
  EXPECT_EQ(console.sim->output().find("Program generated"), std::string::npos) << console.sim->output();
  console.goesOnAlone();
}

TEST(ChannelEnds, RightAfterAFullReadEveryMessageOfItIsHandled) {
  // The simulator is stopped while exactly 64 KiB of commands and the end of
  // the channel arrive, so that one read takes them all and the next one
  // finds the end.
  RuntimeDir dir;
  HandRouter hand(true, dir.path());
  Console console({}, hand.env());
  std::unique_ptr<RawChannel> channel = hand.accept(console.sim->pid());
  ASSERT_TRUE(channel);
  ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
  console.sim->clearOutput();
  pmWireMessage now = RawChannel::message(HandRouter::kPid, 18101, "Now" + std::string(24, ' '));
  now.sender = HandRouter::kTool;
  std::string record;
  pmCopyDataEncode(HandRouter::kPid, now, &record);
  ASSERT_EQ(65536 % record.size(), 0u) << record.size();
  const std::size_t commands = 65536 / record.size();
  std::string bytes;
  for (std::size_t i = 0; i < commands; ++i) bytes += record;
  xPlatformSuspendProcess(console.sim->pid(), true);
  ASSERT_TRUE(channel->sendBytes(bytes));
  channel.reset();
  xPlatformSuspendProcess(console.sim->pid(), false);
  ASSERT_TRUE(console.sim->awaitOutput(kLostContact)) << console.sim->output();
  ASSERT_TRUE(console.sim->awaitOutput(kPrompt));
  EXPECT_EQ(count(console.sim->output(), "Now = 0.0000\n"), commands);
  EXPECT_EQ(console.sim->output().find("Previous command is lost"), std::string::npos);
  console.goesOnAlone();
}

// ---------------------------------------------------------------------------
// Floods
// ---------------------------------------------------------------------------

// The peak resident memory of a process in KiB; 0 when unknown.
long peakMemoryKiB(std::int64_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST(Flood, EverySignalOfABurstIsAnsweredWhileTheSimulationRuns) {
  World world({});
  ASSERT_TRUE(world.started());
  Console &console = *world.console;
  EXPECT_EQ(console.command("Start-SDL-Env"), "Handling of SDL environment started\n");
  console.command("Set-Trace 0");
  console.sim->type("Go-Forever\n");
  RawChannel flood = RawChannel::tcp(world.router->port());
  ASSERT_GT(flood.registerAs(98000), 0);
  constexpr int kSignals = 20000;
  const std::string signal = "Auth_param 0 0 0 0 " + kAuthParamValues;
  std::string bytes;
  for (int i = 0; i < kSignals; ++i) pmFrameEncode(RawChannel::message(0, 26001, signal), &bytes);
  ASSERT_TRUE(flood.sendBytes(bytes));
  int digests = 0, other = 0;
  for (int i = 0; i < kSignals; ++i) {
    pmWireMessage m;
    ASSERT_TRUE(flood.receive(&m, 3 * kWaitMs)) << "after " << i << " answers";
    if (m.number == 26001 && textOf(m).rfind("Digest 0 0 ", 0) == 0) ++digests;
    else ++other;
  }
  EXPECT_EQ(digests, kSignals);
  EXPECT_EQ(other, 0);
  // What waits is bounded by what was sent (some 2 MB of frames).
  EXPECT_LT(peakMemoryKiB(console.sim->pid()), 256 * 1024);
  console.sim->type("\n");
  ASSERT_TRUE(console.sim->awaitOutput("Execution interrupted by user\n")) << console.sim->output();
  console.sim->type("Exit\n");
  EXPECT_EQ(console.sim->finish(), 0);
}

TEST(Flood, EveryCommandOfABurstIsRunInItsTurn) {
  World world({});
  ASSERT_TRUE(world.started());
  Console &console = *world.console;
  const std::int32_t simPid = listedTool(26000);
  console.sim->type("Go-Forever\n");
  RawChannel flood = RawChannel::tcp(world.router->port());
  ASSERT_GT(flood.registerAs(98000), 0);
  constexpr int kCommands = 2000;
  std::string bytes;
  for (int i = 0; i < kCommands; ++i) pmFrameEncode(RawChannel::message(simPid, 18101, "Now"), &bytes);
  ASSERT_TRUE(flood.sendBytes(bytes));
  for (int i = 0; i < kCommands; ++i) {
    pmWireMessage m;
    ASSERT_TRUE(flood.receive(&m, 3 * kWaitMs)) << "after " << i << " acknowledgements";
    ASSERT_EQ(m.number, 18201);
  }
  // The last command has run when a query behind it is answered.
  EXPECT_EQ(runTool({"run", std::to_string(simPid), "[1 Digest"}).output, "1.(charstring)\n");
  console.sim->type("Exit\n");
  ASSERT_TRUE(console.sim->awaitOutput("Simulation terminated\n"));
  EXPECT_EQ(console.sim->finish(), 0);
  EXPECT_EQ(count(console.sim->output(), "Now = 0.0000\n"), static_cast<std::size_t>(kCommands));
  EXPECT_EQ(console.sim->output().find("Previous command is lost"), std::string::npos);
}

}  // namespace
