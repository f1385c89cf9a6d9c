// The client transport against the real router and real scripted clients:
// registration, delivery, the environment's rules, time-outs and failures.
// This test process is itself one client.
#include <atomic>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/toolcom/world.h"

using namespace world;

namespace {

class Transport : public ::testing::Test {
 protected:
  void TearDown() override { pmDisconnect(); }
  RuntimeDir dir;
};

// Receives until a message numbered `number` arrives (others are passed
// over) or the wait is used up.
bool receiveNumber(std::int32_t number, pmMessage *m, int timeoutMs = kWaitMs) {
  const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
  for (;;) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    if (left <= 0 || pmReceive(static_cast<std::int32_t>(left), m) != 0) return false;
    if (m->number == number) return true;
  }
}

TEST_F(Transport, RegistersOverEachTransport) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  struct Case {
    const char *port;
    bool socket;
  };
  for (const Case &c : {Case{nullptr, false}, Case{"tcp", true}}) {
    SCOPED_TRACE(c.socket ? "tcp" : "local");
    xPlatformSetEnv("POSTPORT", c.port ? router.portText().c_str() : nullptr);
    const std::int32_t pid = pmConnect(98000, "vdvtest", nullptr);
    ASSERT_GT(pid, 0) << pmLastError();
    EXPECT_EQ(pmSocketMode(), c.socket);
    // The local transport's pid is this process's own; TCP pids are the
    // router's numbers.
    if (!c.socket) {
      EXPECT_EQ(pid, xPlatformProcessId());
    }
    // The router knows it: 1104 finds it as the one tool of its type.
    ASSERT_EQ(pmSend(xMsgToolFind, "98000", 6), 0);
    pmMessage m{};
    ASSERT_TRUE(receiveNumber(1204, &m));
    EXPECT_EQ(std::string(m.text), "0 1 " + std::to_string(pid));
    EXPECT_EQ(m.sender, 0);
    EXPECT_EQ(pmConnect(98000, "vdvtest", nullptr), -1);
    EXPECT_EQ(pmLastError(), pmErrAlreadyConnected);
    EXPECT_EQ(pmDisconnect(), 0);
    EXPECT_EQ(pmDisconnect(), -1);
    EXPECT_EQ(pmLastError(), pmErrNotConnected);
    EXPECT_EQ(pmSend(xMsgToolFind, "98000", 6), -1);
    EXPECT_EQ(pmLastError(), pmErrNotConnected);
    pmMessage none{};
    EXPECT_EQ(pmReceive(0, &none), -1);
    EXPECT_EQ(pmLastError(), pmErrNotConnected);
  }
}

TEST_F(Transport, AddressedDeliveryKeepsTextLengthAndSender) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const std::string tcp = "POSTPORT=" + router.portText();
  struct Case {
    bool ownTcp, senderTcp;
    const char *action;  // send or send0
    std::string text;
    std::int32_t length;
  };
  const Case cases[] = {
      {false, true, "send", "hello world", 12},
      {true, false, "send", "hello world", 12},
      {false, false, "send", "", 1},  // the 1-byte text
      {true, true, "send", "", 1},
      {false, true, "send0", "", 0},  // no text at all
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ownTcp ? "tcp" : "local") + " <- " +
                 (c.senderTcp ? "tcp" : "local") + " length " + std::to_string(c.length));
    xPlatformSetEnv("POSTPORT", c.ownTcp ? router.portText().c_str() : nullptr);
    const std::int32_t own = pmConnect(98000, "vdvtest", nullptr);
    ASSERT_GT(own, 0);
    std::vector<std::string> args = {"pid", c.action, std::to_string(own), "4711"};
    if (std::string(c.action) == "send") args.push_back(c.text);
    const ToolRun run = runTool(args, {c.senderTcp ? tcp : "POSTPORT"});
    ASSERT_EQ(run.status, 0);
    const std::int32_t senderPid = std::stoi(run.output);
    pmMessage m{};
    ASSERT_TRUE(receiveNumber(4711, &m));
    EXPECT_EQ(m.sender, senderPid);
    EXPECT_EQ(m.length, c.length);
    if (c.length == 0) {
      EXPECT_EQ(m.text, nullptr);
    } else {
      ASSERT_NE(m.text, nullptr);
      EXPECT_EQ(std::string(m.text, static_cast<std::size_t>(m.length)),
                std::string(c.text.c_str(), c.text.size() + 1));
    }
    // The sender's time of day, HHMMSSmmm.
    EXPECT_GE(m.timeStamp, 0);
    EXPECT_LT(m.timeStamp, 240000000);
    EXPECT_LT(m.timeStamp % 100000, 60000);
    ASSERT_EQ(pmDisconnect(), 0);
  }
}

TEST_F(Transport, ReceiveTimeOuts) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  pmMessage m{};
  // Local, idle: time-out 0 fails at once with 1005.
  ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
  std::int64_t start = xPlatformMonotonicMs();
  EXPECT_EQ(pmReceive(0, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrNoMessage);
  EXPECT_LT(xPlatformMonotonicMs() - start, 50);
  start = xPlatformMonotonicMs();
  EXPECT_EQ(pmReceive(300, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrNoMessage);
  EXPECT_GE(xPlatformMonotonicMs() - start, 300);
  ASSERT_EQ(pmDisconnect(), 0);

  // TCP: a 1500 ms wait lasts 1.5 s.
  xPlatformSetEnv("POSTPORT", router.portText().c_str());
  ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
  start = xPlatformMonotonicMs();
  EXPECT_EQ(pmReceive(1500, &m), -1);
  const std::int64_t waited = xPlatformMonotonicMs() - start;
  EXPECT_EQ(pmLastError(), pmErrNoMessage);
  EXPECT_GE(waited, 1500);
  EXPECT_LT(waited, 1700);
}

TEST_F(Transport, RouterRequestsAreAnswered) {
  RouterProcess router({"-h", "/usr/share/doc"});
  ASSERT_TRUE(router.started());
  const std::int32_t own = pmConnect(98000, "vdvtest", nullptr);
  ASSERT_GT(own, 0);
  struct Case {
    std::int32_t number;
    std::string text, reply;
  };
  const Case cases[] = {
      {xMsgToolAlive, std::to_string(own), "0 1"},
      {xMsgToolAlive, "123456789", "0 0"},
      {xMsgToolFind, "7000", "0 0 0"},
      {xMsgHelpDirectory, "", "0 /usr/share/doc"},
      {xMsgToolStart, "55000", "1103 0"},  // no such tool in the table
      {1199, "x", "1102 \"No such message in vedevevare configuration\""},
      {7105, "", "1102 \"No such message in vedevevare configuration\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_EQ(pmSend(c.number, c.text.c_str(), static_cast<std::int32_t>(c.text.size() + 1)), 0);
    pmMessage m{};
    ASSERT_TRUE(receiveNumber(c.number + 100, &m));
    EXPECT_EQ(std::string(m.text), c.reply);
    EXPECT_EQ(m.sender, 0);
  }
  // A notification to the router is not answered.
  ASSERT_EQ(pmSend(9005, "x", 2), 0);
  pmMessage m{};
  EXPECT_EQ(pmReceive(300, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrNoMessage);
}

TEST_F(Transport, ToolEndsAreAnnounced) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const std::int32_t own = pmConnect(98000, "vdvtest", nullptr);
  ASSERT_GT(own, 0);
  struct Case {
    const char *how;
    std::vector<std::string> args;
    bool killed;
  };
  const Case cases[] = {
      // killed while waiting: the router notices the closed channel
      {"killed", {"-t", "20000", "pid", "wait", "9"}, true},
      // a disconnect without 3003 of its own
      {"disconnected", {"pid"}, false},
      // says 3003 itself: announced once, not twice
      {"said 3003", {"pid", "send0", "0", "3003"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    ToolProcess tool(c.args);
    const std::int32_t pid = tool.toolPid();
    ASSERT_GT(pid, 0);
    if (c.killed) tool.kill();
    else EXPECT_EQ(tool.finish(), 0);
    pmMessage m{};
    ASSERT_TRUE(receiveNumber(xMsgToolEnded, &m));
    EXPECT_EQ(m.sender, pid);
    EXPECT_EQ(m.length, 0);
    EXPECT_EQ(pmReceive(300, &m), -1) << "a second 3003 from " << m.sender;
  }
}

TEST_F(Transport, AReceiverGoneWithMessagesInFlightIsToldToItsSender) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp sender" : "local sender");
    xPlatformSetEnv("POSTPORT", tcp ? router.portText().c_str() : nullptr);
    ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
    RawChannel receiver = RawChannel::tcp(router.port());
    const std::int32_t to = receiver.registerAs(98000);
    ASSERT_GT(to, 0);
    // More requests than a send window, none waited for; the receiver takes
    // a few and goes away with the rest in flight.
    constexpr int kCount = pmSendWindow + 44;
    constexpr std::int32_t kRequest = 9101;
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(pmSendTo(to, kRequest, "x", 2), 0) << i;
    pmWireMessage taken;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(receiver.receive(&taken)) << i;
    { RawChannel gone = std::move(receiver); }
    pmMessage m{};
    ASSERT_TRUE(receiveNumber(xMsgToolEnded, &m));
    EXPECT_EQ(m.sender, to);
    // Whatever is sent to it now is refused to this sender, request by
    // request (so are those of the first stream that were still in flight
    // when it went); a question to the router after them is answered last.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(pmSendTo(to, kRequest, "x", 2), 0) << i;
    const std::string alive = std::to_string(to);
    ASSERT_EQ(pmSend(xMsgToolAlive, alive.c_str(), static_cast<std::int32_t>(alive.size() + 1)), 0);
    int refused = 0;
    for (;;) {
      ASSERT_EQ(pmReceive(kWaitMs, &m), 0) << refused;
      EXPECT_EQ(m.sender, 0);
      if (m.number == reply(xMsgToolAlive)) break;
      EXPECT_EQ(m.number, reply(kRequest));
      EXPECT_STREQ(m.text, "1009 \"Vedevevare has no such client pid\"");
      ++refused;
    }
    EXPECT_STREQ(m.text, "0 0");
    EXPECT_GE(refused, kCount);
    EXPECT_LE(refused, 2 * kCount - 10);
    EXPECT_EQ(pmReceive(0, &m), -1);
    ASSERT_EQ(pmDisconnect(), 0);
  }
}

TEST_F(Transport, AStreamingSenderIsHeldBackBySlowReceiverAndGoesOnWhenItReads) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);  // local: sends stream
  RawChannel receiver = RawChannel::tcp(router.port());
  const std::int32_t to = receiver.registerAs(98000);
  ASSERT_GT(to, 0);
  // Small messages, so that the send window and not the channel's buffer is
  // what stops the sender; more of them than all the buffers on the way hold.
  constexpr int kCount = 20000;
  const std::string pad(1000, 'y');
  std::atomic<int> sent{0};
  std::atomic<bool> failed{false};
  std::thread push([&] {
    for (int i = 0; i < kCount; ++i) {
      const std::string text = std::to_string(i) + " " + pad;
      if (pmSendTo(to, 4711, text.c_str(), static_cast<std::int32_t>(text.size() + 1)) != 0) {
        failed = true;
        return;
      }
      sent = i + 1;
    }
  });
  // The receiver takes nothing for a while: the sender stops long before
  // its end.
  xPlatformSleepMs(1500);
  EXPECT_LT(sent.load(), kCount / 2);
  int arrived = 0;
  for (pmWireMessage m; arrived < kCount && receiver.receive(&m); ++arrived)
    if (m.text.compare(0, std::to_string(arrived).size() + 1, std::to_string(arrived) + " "))
      break;
  EXPECT_EQ(arrived, kCount);
  { RawChannel gone = std::move(receiver); }  // lets a stuck sender end
  push.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(sent.load(), kCount);
}

TEST_F(Transport, EnvironmentSignalsReachTheOtherClients) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
  const ToolRun run = runTool({"pid", "send", "0", "26001", "Auth_param x"},
                              {"POSTPORT=" + router.portText()});
  ASSERT_EQ(run.status, 0);
  pmMessage m{};
  ASSERT_TRUE(receiveNumber(xMsgEnvironmentSignal, &m));
  EXPECT_EQ(m.sender, std::stoi(run.output));
  EXPECT_STREQ(m.text, "Auth_param x");
}

TEST_F(Transport, EnvironmentChoosesTheTransport) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const std::string routerPid = std::to_string(router.pid());
  struct Case {
    const char *what;
    const char *postPid, *qdrPostPid, *postPort;
    std::int32_t error;  // 0: connects
    bool socket;
  };
  const std::string port = router.portText();
  const Case cases[] = {
      {"no setting: the window search", nullptr, nullptr, nullptr, 0, false},
      {"POSTPORT 0", nullptr, nullptr, "0", 0, false},
      {"POSTPORT not a number", nullptr, nullptr, "tcp", 0, false},
      {"POSTPORT a port", nullptr, nullptr, port.c_str(), 0, true},
      {"POSTPID names it", routerPid.c_str(), nullptr, nullptr, 0, false},
      {"POSTPID names no router", "999999999", nullptr, nullptr, pmErrNoVedevevare, false},
      {"qdrpostpid used without POSTPID", nullptr, "999999999", nullptr, pmErrNoVedevevare,
       false},
      {"qdrpostpid names it", nullptr, routerPid.c_str(), nullptr, 0, false},
      // negative POSTPID: unset, and qdrpostpid is not consulted
      {"negative POSTPID", "-5", "999999999", nullptr, 0, false},
      {"POSTPID 0", "0", "999999999", nullptr, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    xPlatformSetEnv("POSTPID", c.postPid);
    xPlatformSetEnv("qdrpostpid", c.qdrPostPid);
    xPlatformSetEnv("POSTPORT", c.postPort);
    const std::int32_t pid = pmConnect(98000, "vdvtest", nullptr);
    if (c.error == 0) {
      ASSERT_GT(pid, 0) << pmLastError();
      EXPECT_EQ(pmSocketMode(), c.socket);
      EXPECT_EQ(pmDisconnect(), 0);
    } else {
      EXPECT_EQ(pid, -1);
      EXPECT_EQ(pmLastError(), c.error);
    }
  }
}

TEST_F(Transport, NobodyListeningAtThePort) {
  // A port that was just free: 20 attempts 100 ms apart, then 1006.
  int port = 0;
  const int probe = xPlatformTcpListen(nullptr, 0, &port);
  ASSERT_GE(probe, 0);
  xPlatformCloseFd(probe);
  xPlatformSetEnv("POSTPORT", std::to_string(port).c_str());
  const std::int64_t start = xPlatformMonotonicMs();
  EXPECT_EQ(pmConnect(98000, "vdvtest", nullptr), -1);
  const std::int64_t waited = xPlatformMonotonicMs() - start;
  EXPECT_EQ(pmLastError(), pmErrConnectTimedOut);
  EXPECT_GE(waited, 1900);
  EXPECT_LT(waited, kWaitMs);
}

TEST_F(Transport, WindowSearch) {
  pmMessage m{};
  // Nothing there.
  EXPECT_EQ(pmConnect(98000, "vdvtest", nullptr), -1);
  EXPECT_EQ(pmLastError(), pmErrNoVedevevare);
  {
    // Only an old router's window.
    std::string oldPath;
    ASSERT_TRUE(xPlatformWindowPath(dir.path(), pmRouterWindowClass, pmOldRouterWindowTitle,
                                    &oldPath));
    const int old = xPlatformWindowListen(oldPath);
    ASSERT_GE(old, 0);
    EXPECT_EQ(pmConnect(98000, "vdvtest", nullptr), -1);
    EXPECT_EQ(pmLastError(), pmErrOldVedevevare);
    xPlatformCloseFd(old);
    xPlatformRemoveFile(oldPath);
  }
  {
    // Two routers.
    RouterProcess first, second;
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_EQ(pmConnect(98000, "vdvtest", nullptr), -1);
    EXPECT_EQ(pmLastError(), pmErrSeveralVedevevares);
    // POSTPID chooses one of them.
    xPlatformSetEnv("POSTPID", std::to_string(second.pid()).c_str());
    EXPECT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
    EXPECT_EQ(pmDisconnect(), 0);
    xPlatformSetEnv("POSTPID", nullptr);
    // A router that ended leaves no window behind that counts.
    EXPECT_EQ(first.stop(), 0);
    EXPECT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
  }
  (void)m;
}

TEST_F(Transport, PermissionAndAddressChecks) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const pmNamedNumber permitted[] = {{"showsource", 5104}, {"", 0}};
  ASSERT_GT(pmConnect(7000, "vdvtest", permitted), 0);
  EXPECT_EQ(pmSend(5105, "x", 2), -1);
  EXPECT_EQ(pmLastError(), pmErrNotPermitted);
  EXPECT_EQ(pmSend(5104, "x", 2), 0);
  EXPECT_EQ(pmSendTo(0, 1101, "x", 2), -1);
  EXPECT_EQ(pmLastError(), pmErrNoSuchPid);
  EXPECT_EQ(pmSendTo(-3, 1101, "x", 2), -1);
  EXPECT_EQ(pmLastError(), pmErrNoSuchPid);
  EXPECT_EQ(pmSend(1101, "x", -1), -1);
  EXPECT_EQ(pmLastError(), pmErrInvalidMessage);
  EXPECT_EQ(pmSend(1101, "x", pmMaxTextLength + 1), -1);
  EXPECT_EQ(pmLastError(), pmErrTooLarge);
  ASSERT_EQ(pmDisconnect(), 0);
  xPlatformSetEnv("POSTDEBUG", "");
  ASSERT_GT(pmConnect(7000, "vdvtest", nullptr), 0);
  EXPECT_EQ(pmSend(5105, "x", 2), 0);
}

TEST_F(Transport, ToolsAreStartedFromTheTable) {
  // A table whose tool is the scripted client: it registers, prints its pid
  // and the message it waits for (its output is the router's).
  const std::string table = dir.path() + "/tools.tab";
  {
    std::FILE *f = std::fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "# test tools\n77000 %s -t 20000 pid wait 4711\n", VDV_PATH);
    std::fclose(f);
  }
  RouterProcess router({"-t", table});
  ASSERT_TRUE(router.started());
  xPlatformSetEnv("POSTPORT", router.portText().c_str());
  ASSERT_GT(pmConnect(98000, "vdvtest", nullptr), 0);
  ASSERT_EQ(pmSend(xMsgToolStart, "77000", 6), 0);
  pmMessage m{};
  ASSERT_TRUE(receiveNumber(1201, &m));
  int status = -1, pid = 0;
  ASSERT_EQ(std::sscanf(m.text, "%d %d", &status, &pid), 2);
  EXPECT_EQ(status, 0);
  ASSERT_GT(pid, 0);
  // Sent at once, before the tool can have registered: it waits for it.
  ASSERT_EQ(pmSendTo(pid, 4711, "for the new tool", 17), 0);
  const std::string alive = std::to_string(pid);
  ASSERT_EQ(pmSend(xMsgToolAlive, alive.c_str(), static_cast<std::int32_t>(alive.size() + 1)), 0);
  ASSERT_TRUE(receiveNumber(1203, &m));
  EXPECT_STREQ(m.text, "0 1");
  ASSERT_TRUE(router.awaitOutput("for the new tool\n"));
  EXPECT_NE(router.output().find(std::to_string(pid) + "\n4711 "), std::string::npos)
      << router.output();
  // The tool ends after its wait: the others hear of it.
  ASSERT_TRUE(receiveNumber(xMsgToolEnded, &m));
  EXPECT_EQ(m.sender, pid);
  ASSERT_EQ(pmSend(xMsgToolAlive, alive.c_str(), static_cast<std::int32_t>(alive.size() + 1)), 0);
  ASSERT_TRUE(receiveNumber(1203, &m));
  EXPECT_STREQ(m.text, "0 0");
}

// A router of our own making for what the real one never does: it answers
// registration as the test says, over TCP.
class FakeRouter {
 public:
  FakeRouter() { listen_ = xPlatformTcpListen(nullptr, 0, &port_); }
  ~FakeRouter() {
    if (thread_.joinable()) thread_.join();
    xPlatformCloseFd(listen_);
  }
  int port() const { return port_; }
  // Serves one client: reads its 1111 and writes `script` (raw bytes).
  void serve(std::string script, bool closeAfter) {
    thread_ = std::thread([this, script, closeAfter] {
      xWaitItem item{listen_, xWaitRead, 0};
      if (xPlatformWait(&item, 1, kWaitMs) <= 0) return;
      const int fd = xPlatformTcpAccept(listen_);
      std::string in;
      pmWireMessage m;
      std::size_t used = 0;
      while (pmFrameDecode(reinterpret_cast<const unsigned char *>(in.data()), in.size(), &m,
                           &used) != pmDecode::complete) {
        xWaitItem r{fd, xWaitRead, 0};
        if (xPlatformWait(&r, 1, kWaitMs) <= 0) break;
        char chunk[1024];
        const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
        if (n == 0 || n == -1) break;
        if (n > 0) in.append(chunk, static_cast<std::size_t>(n));
      }
      registration = m.text;
      xPlatformWriteAll(fd, script.data(), script.size());
      if (closeAfter) {
        xPlatformCloseFd(fd);
        return;
      }
      // Keep the channel until the client says 1003 or closes it.
      in.erase(0, used);
      for (;;) {
        while (pmFrameDecode(reinterpret_cast<const unsigned char *>(in.data()), in.size(), &m,
                             &used) == pmDecode::complete) {
          in.erase(0, used);
          if (m.number == xMsgDisconnect) {
            xPlatformCloseFd(fd);
            return;
          }
        }
        xWaitItem r{fd, xWaitRead, 0};
        if (xPlatformWait(&r, 1, kWaitMs) <= 0) break;
        char chunk[1024];
        const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
        if (n == 0 || n == -1) break;
        if (n > 0) in.append(chunk, static_cast<std::size_t>(n));
      }
      xPlatformCloseFd(fd);
    });
  }
  std::string registration;

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string frame(std::int32_t number, const std::string &text) {
  std::string out;
  pmFrameEncode(RawChannel::message(0, number, text), &out);
  return out;
}

TEST_F(Transport, RegistrationReplies) {
  struct Case {
    const char *what;
    std::string script;
    std::int32_t error;  // 0: connects with pid 777
  };
  std::string negative = frame(4711, "x").substr(0, 20);
  negative[4] = negative[5] = negative[6] = negative[7] = '\xff';
  const Case cases[] = {
      {"accepted", frame(1211, "0 777 tool"), 0},
      {"refused with a status", frame(1211, "1011 0 tool"), 1011},
      {"reply not three fields", frame(1211, "0 777"), pmErrSyncReply},
      {"closed before the reply", "", pmErrInternalSend},
      {"closed in the middle of the reply", frame(1211, "0 777 tool").substr(0, 25),
       pmErrInternalSend},
      {"a negative length", negative, pmErrInternalSend},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeRouter fake;
    xPlatformSetEnv("POSTPORT", std::to_string(fake.port()).c_str());
    fake.serve(c.script, c.error != 0);
    const std::int32_t pid = pmConnect(98000, "tools/vdvtest", nullptr);
    if (c.error == 0) {
      EXPECT_EQ(pid, 777);
      EXPECT_EQ(pmDisconnect(), 0);
    } else {
      EXPECT_EQ(pid, -1);
      EXPECT_EQ(pmLastError(), c.error);
      // Abandoned: not connected afterwards.
      EXPECT_EQ(pmDisconnect(), -1);
    }
  }
}

TEST_F(Transport, MessageDuringRegistrationIsKeptInOrder) {
  FakeRouter fake;
  xPlatformSetEnv("POSTPORT", std::to_string(fake.port()).c_str());
  fake.serve(frame(4711, "early") + frame(4712, "second") + frame(1211, "0 777 tool") +
                 frame(4713, "after"),
             false);
  ASSERT_EQ(pmConnect(98000, "vdvtest", nullptr), 777);
  // The registration text names the program with the working directory.
  std::string cwd;
  ASSERT_TRUE(xPlatformCurrentDirectory(&cwd, 1024));
  EXPECT_EQ(fake.registration, std::string("98000 " + cwd + "/vdvtest") + '\0');
  for (const char *text : {"early", "second", "after"}) {
    pmMessage m{};
    ASSERT_EQ(pmReceive(kWaitMs, &m), 0) << text;
    EXPECT_STREQ(m.text, text);
  }
  EXPECT_EQ(pmDisconnect(), 0);
}

// A router window played by hand: it registers the client as pid 777, then
// takes the client's records without answering any of them until `quiet`
// records are unanswered, and answers them with `returns` in order.
class QuietWindow {
 public:
  explicit QuietWindow(const std::string &dir) {
    xPlatformWindowPath(dir, pmRouterWindowClass, "4243", &path_);
    listen_ = xPlatformWindowListen(path_);
    xPlatformSetEnv("POSTPID", "4243");
  }
  ~QuietWindow() {
    if (thread_.joinable()) thread_.join();
    xPlatformCloseFd(fd_);
    xPlatformCloseFd(listen_);
  }
  // Serves in a thread: registration, then `quiet` records, the answers,
  // then `more` records; every text taken after registration is kept.
  void serve(std::vector<std::int32_t> returns, int more) {
    thread_ = std::thread([this, returns, more] {
      work(returns, more);
      // Closing ends any wait of the client.
      xPlatformCloseFd(fd_);
      fd_ = -1;
    });
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> texts;

 private:
  void work(const std::vector<std::int32_t> &returns, int more) {
      if (!accept()) return;
      std::string bytes;
      pmCopyDataEncode(4243, RawChannel::message(777, xMsgRegisterReply, "0 777 tool"), &bytes);
      pmReturnEncode(1, &bytes);
      pmWireMessage m;
      if (!xPlatformWriteAll(fd_, bytes.data(), bytes.size()) || !take(&m) ||
          m.number != xMsgRegistered)
        return;
      bytes.clear();
      for (std::size_t i = 1; i < returns.size(); ++i) {
        if (!take(&m)) return;
        texts.push_back(m.text.c_str());
      }
      for (std::int32_t r : returns) pmReturnEncode(r, &bytes);
      if (!xPlatformWriteAll(fd_, bytes.data(), bytes.size())) return;
      for (int i = 0; i < more && take(&m); ++i) texts.push_back(m.text.c_str());
  }
  // The client's channel (connections that only look whether the window is
  // alive are passed over) and its 1111.
  bool accept() {
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    while (xPlatformMonotonicMs() < deadline) {
      xWaitItem item{listen_, xWaitRead, 0};
      if (xPlatformWait(&item, 1, 100) <= 0) continue;
      std::string peer;
      std::int64_t process = 0;
      const int fd = xPlatformWindowAccept(listen_, &peer, &process);
      if (fd < 0) continue;
      xPlatformCloseFd(fd_);
      fd_ = fd;
      in_.clear();
      pmWireMessage m;
      if (take(&m, 500) && m.number == xMsgRegister) return true;
    }
    return false;
  }
  // The next WM_COPYDATA record, nothing answered; false on time-out.
  bool take(pmWireMessage *m, int timeoutMs = kWaitMs) {
    const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
    for (;;) {
      pmWindowRecord r;
      const pmDecode d = in_.next(&r);
      if (d == pmDecode::invalid) return false;
      if (d == pmDecode::complete) {
        if (r.kind != pmRecordCopyData) continue;
        *m = r.message;
        return true;
      }
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      xWaitItem item{fd_, xWaitRead, 0};
      if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
      if (in_.readFrom(fd_).ended) return false;
    }
  }
  std::string path_;
  int listen_ = -1;
  int fd_ = -1;
  pmChannelInput in_{true};
  std::thread thread_;
};

TEST_F(Transport, LocalSendsStreamAndARefusalFailsALaterSend) {
  QuietWindow window(dir.path());
  // The 1005 of the registration and the first message are unanswered when
  // the window fills; the first message is refused.
  std::vector<std::int32_t> returns(pmSendWindow, 1);
  returns[1] = 0;
  window.serve(returns, 1);
  ASSERT_EQ(pmConnect(98000, "vdvtest", nullptr), 777);
  // None of these waits for an answer, except the last one, which fills the
  // window and waits until the answers come.
  for (int i = 1; i < pmSendWindow; ++i) {
    const std::string text = std::to_string(i);
    ASSERT_EQ(pmSendTo(55, 4711, text.c_str(), static_cast<std::int32_t>(text.size() + 1)), 0)
        << i << " " << pmLastError();
  }
  // The refusal is told by the next send, which is not made.
  EXPECT_EQ(pmSendTo(55, 4711, "refused", 8), -1);
  EXPECT_EQ(pmLastError(), pmErrNoChannel);
  EXPECT_EQ(pmSendTo(55, 4711, "after", 6), 0);
  window.finish();
  ASSERT_EQ(window.texts.size(), static_cast<std::size_t>(pmSendWindow));
  for (int i = 1; i < pmSendWindow; ++i) EXPECT_EQ(window.texts[i - 1], std::to_string(i));
  EXPECT_EQ(window.texts.back(), "after");
}

TEST_F(Transport, BrokenChannelAfterCompleteMessages) {
  // Two complete messages, then the peer closes in the middle of a third:
  // both are delivered, then the channel is reported lost.
  FakeRouter fake;
  xPlatformSetEnv("POSTPORT", std::to_string(fake.port()).c_str());
  std::string script = frame(1211, "0 777 tool") + frame(1, "one") + frame(2, "two");
  script += frame(3, "three").substr(0, 22);
  fake.serve(script, true);
  ASSERT_EQ(pmConnect(98000, "vdvtest", nullptr), 777);
  pmMessage m{};
  ASSERT_EQ(pmReceive(kWaitMs, &m), 0);
  EXPECT_STREQ(m.text, "one");
  ASSERT_EQ(pmReceive(kWaitMs, &m), 0);
  EXPECT_STREQ(m.text, "two");
  EXPECT_EQ(pmReceive(kWaitMs, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrNoChannel);
  EXPECT_EQ(pmReceive(0, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrNotConnected);
}

TEST_F(Transport, WaitDescriptorWakesAPoll) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const std::int32_t own = pmConnect(98000, "vdvtest", nullptr);
  ASSERT_GT(own, 0);
  ASSERT_GE(pmWaitDescriptor(), 0);
  EXPECT_FALSE(pmMessageWaiting());
  ToolProcess tool({"send", std::to_string(own), "4711", "wake"});
  xWaitItem item{pmWaitDescriptor(), xWaitRead, 0};
  pmMessage m{};
  bool received = false;
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  while (!received && xPlatformMonotonicMs() < deadline) {
    if (!pmMessageWaiting() && xPlatformWait(&item, 1, kWaitMs) <= 0) break;
    received = pmReceive(0, &m) == 0 && m.number == 4711;
  }
  ASSERT_TRUE(received);
  EXPECT_STREQ(m.text, "wake");
  EXPECT_EQ(tool.finish(), 0);
}

}  // namespace

namespace {

// The scripted client's everyday uses, with this process standing in for a
// running simulator.
TEST_F(Transport, ScriptedClientRunsCommandsAndListsTools) {
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const std::int32_t own = pmConnect(26000, "sdlsim", nullptr);
  ASSERT_GT(own, 0);
  const std::string tcp = "POSTPORT=" + router.portText();

  // run asks for the whole output (118107) first; this stand-in does not
  // offer it and says so, as an older simulator does.
  pmMessage m{};
  const auto notSupported = [&m](const char *command) {
    ASSERT_TRUE(receiveNumber(118107, &m));
    EXPECT_STREQ(m.text, command);
    const std::string text = "2 \"Service not supported\"";
    ASSERT_EQ(pmSendTo(m.sender, 118207, text.c_str(), static_cast<std::int32_t>(text.size() + 1)), 0);
  };
  // Then message 18107 with the command; the reply 18207 carries the status
  // and the captured output, which vdv prints.
  ToolProcess run({"run", std::to_string(own), "Examine-Variable"}, {tcp});
  notSupported("Examine-Variable");
  ASSERT_TRUE(receiveNumber(18107, &m));
  EXPECT_STREQ(m.text, "Examine-Variable");
  const std::string output = "0 line one\nline two\n";
  ASSERT_EQ(pmSendTo(m.sender, 18207, output.c_str(),
                     static_cast<std::int32_t>(output.size() + 1)),
            0);
  ASSERT_TRUE(run.awaitOutput("line two\n"));
  EXPECT_EQ(run.output(), "line one\nline two\n");
  EXPECT_EQ(run.finish(), 0);

  // A non-zero status fails the run.
  ToolProcess refused({"run", std::to_string(own), "Bad-Command"});
  notSupported("Bad-Command");
  ASSERT_TRUE(receiveNumber(18107, &m));
  ASSERT_EQ(pmSendTo(m.sender, 18207, "2 unknown", 10), 0);
  EXPECT_EQ(refused.finish(), 1);

  // No answer: the wait ends after its time-out with a failure.
  const std::int64_t start = xPlatformMonotonicMs();
  EXPECT_EQ(runTool({"-t", "300", "run", std::to_string(own), "Next-Transition"}).status, 1);
  EXPECT_LT(xPlatformMonotonicMs() - start, kWaitMs);

  // tools: every registered tool with its type, itself included.
  ToolProcess other({"-T", "7000", "-t", "20000", "pid", "wait", "1"});
  const std::int32_t otherPid = other.toolPid();
  ASSERT_GT(otherPid, 0);
  const ToolRun list = runTool({"pid", "tools"}, {tcp});
  ASSERT_EQ(list.status, 0);
  const std::string self = list.output.substr(0, list.output.find('\n'));
  for (const std::string &line : {std::to_string(otherPid) + " 7000\n",
                                  std::to_string(own) + " 26000\n", self + " 98000\n"})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << " in " << list.output;

  // A wrong command line is told apart from a failure.
  EXPECT_EQ(runTool({"send", "12"}).status, 2);
  EXPECT_EQ(runTool({"frobnicate"}).status, 2);
}

}  // namespace
