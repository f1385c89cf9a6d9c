// The router against raw channels: exact wire output, bad input, floods and
// repeated registration.  After each abuse the router must still serve.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/toolcom/world.h"

using namespace world;

namespace {

class Router : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(router.started()); }
  // The router still answers a well-behaved client.
  void expectServing() {
    const ToolRun run = runTool({"request", "1103", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "0 0\n");
  }
  RuntimeDir dir;
  RouterProcess router;
};

TEST_F(Router, OneByteTextTravelsInA24ByteBlock) {
  RawChannel local = RawChannel::local(dir.path(), router.pid(), "424242");
  ASSERT_TRUE(local.ok());
  const std::int32_t pid = local.registerAs(98000);
  ASSERT_GT(pid, 0);
  const ToolRun run = runTool({"pid", "send", std::to_string(pid), "4711", ""});
  ASSERT_EQ(run.status, 0);
  const std::int32_t sender = std::stoi(run.output);
  std::string bytes;
  auto field = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<std::int32_t>(v);
  };
  // First the return value of the router's window for our 1005.
  ASSERT_TRUE(local.receiveBytes(12, &bytes));
  EXPECT_EQ(field(0), 2);
  EXPECT_EQ(field(4), 1);
  EXPECT_EQ(field(8), 0);
  // Then exactly one record: its 12-byte header and a 24-byte block.
  ASSERT_TRUE(local.receiveBytes(12 + 24, &bytes));
  EXPECT_EQ(field(0), 1);             // WM_COPYDATA
  EXPECT_EQ(field(4), router.pid());  // sent by the router's window
  EXPECT_EQ(field(8), 24);            // block size
  EXPECT_EQ(field(12), 4711);         // number
  EXPECT_EQ(field(16), sender);
  EXPECT_EQ(field(20), pid);          // receiver
  EXPECT_EQ(field(28), 1);            // text length: the NUL alone
  EXPECT_EQ(bytes.substr(32), std::string(4, '\0'));
  // The next record starts right after it: the sender's end.
  pmWireMessage m;
  ASSERT_TRUE(local.receive(&m));
  EXPECT_EQ(m.number, xMsgToolEnded);
  EXPECT_EQ(m.sender, sender);
}

TEST_F(Router, SenderIsTheRegisteredPidWhateverTheMessageSays) {
  RawChannel a = RawChannel::tcp(router.port());
  RawChannel b = RawChannel::tcp(router.port());
  const std::int32_t pa = a.registerAs(98000), pb = b.registerAs(98000);
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  pmWireMessage forged = RawChannel::message(pb, 4711, "forged");
  forged.sender = 12345;
  forged.timeStamp = 101010101;
  ASSERT_TRUE(a.send(forged));
  pmWireMessage m;
  ASSERT_TRUE(b.receive(&m));
  EXPECT_EQ(m.sender, pa);
  EXPECT_EQ(m.receiver, pb);
  EXPECT_EQ(m.timeStamp, 101010101);  // the sender's stamp is kept
  EXPECT_EQ(m.text, std::string("forged") + '\0');
}

TEST_F(Router, BrokenInputDropsOnlyThatChannel) {
  struct Case {
    const char *what;
    bool local;
    std::string bytes;
    bool rejected;  // the router closes the channel itself
  };
  std::string frame;
  pmFrameEncode(RawChannel::message(0, 1104, "98000"), &frame);
  std::string negative = frame.substr(0, 20), huge = frame.substr(0, 20);
  negative[4] = '\x80';
  huge[4] = '\x7f';  // about 2 GB announced
  std::string record;
  pmCopyDataEncode(1, RawChannel::message(0, 1104, "98000"), &record);
  std::string badRecord = record;
  badRecord[0] = 7;
  std::string hugeRecord = record.substr(0, 12);
  hugeRecord[11] = '\x7f';
  const Case cases[] = {
      {"frame with a negative length", false, negative, true},
      {"frame longer than the limit", false, huge, true},
      {"closed in the middle of a frame", false, frame.substr(0, 23), false},
      {"record of an unknown kind", true, badRecord, true},
      {"record longer than the limit", true, hugeRecord, true},
      {"closed in the middle of a record", true, record.substr(0, 30), false},
  };
  RawChannel watcher = RawChannel::tcp(router.port());
  ASSERT_GT(watcher.registerAs(98000), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RawChannel bad = c.local ? RawChannel::local(dir.path(), router.pid(), "515151")
                             : RawChannel::tcp(router.port());
    ASSERT_TRUE(bad.ok());
    const std::int32_t pid = bad.registerAs(98000);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(bad.sendBytes(c.bytes));
    // An incomplete item is waited for until this side closes.
    if (c.rejected) {
      EXPECT_TRUE(bad.closedByPeer());
    }
    {
      RawChannel gone = std::move(bad);
    }
    // Its end is announced (the scripted clients of expectServing end too).
    pmWireMessage m;
    do {
      ASSERT_TRUE(watcher.receive(&m));
      ASSERT_EQ(m.number, xMsgToolEnded);
    } while (m.sender != pid);
    expectServing();
  }
}

TEST_F(Router, FloodOfSmallMessagesArrivesWholeAndInOrder) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "to a local client" : "to a TCP client");
    RawChannel receiver = local ? RawChannel::local(dir.path(), router.pid(), "616161")
                                : RawChannel::tcp(router.port());
    RawChannel sender = RawChannel::tcp(router.port());
    const std::int32_t to = receiver.registerAs(98000);
    ASSERT_GT(to, 0);
    ASSERT_GT(sender.registerAs(98000), 0);
    constexpr int kCount = 20000;
    std::string burst;
    for (int i = 0; i < kCount; ++i)
      pmFrameEncode(RawChannel::message(to, 5000 + i % 7, std::to_string(i)), &burst);
    ASSERT_TRUE(sender.sendBytes(burst));
    for (int i = 0; i < kCount; ++i) {
      pmWireMessage m;
      ASSERT_TRUE(receiver.receive(&m)) << i;
      ASSERT_EQ(m.text, std::to_string(i) + '\0');
      ASSERT_EQ(m.number, 5000 + i % 7);
    }
  }
}

// The peak resident memory of a process in KiB; 0 when unknown.
[[maybe_unused]] long peakMemoryKiB(std::int64_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST_F(Router, ASlowReceiverHoldsItsSendersBack) {
  // Far more than the router may keep for one reader: without holding the
  // sender back it would buffer it all, or give the reader up.
  constexpr int kCount = 96;
  const std::string text(1 << 20, 'x');
  for (bool localSender : {false, true}) {
    SCOPED_TRACE(localSender ? "local sender" : "TCP sender");
    RawChannel receiver = RawChannel::tcp(router.port());
    RawChannel sender = localSender ? RawChannel::local(dir.path(), router.pid(), "717171")
                                    : RawChannel::tcp(router.port());
    const std::int32_t to = receiver.registerAs(98000);
    ASSERT_GT(to, 0);
    ASSERT_GT(sender.registerAs(98000), 0);
    std::atomic<int> sent{0};
    std::thread push([&] {
      for (int i = 0; i < kCount; ++i) {
        if (!sender.send(RawChannel::message(to, 4711, std::to_string(i) + " " + text))) return;
        sent = i + 1;
      }
    });
    // The receiver takes nothing for a while: the sender is stopped long
    // before its end, and the router stays small.
    xPlatformSleepMs(1500);
    EXPECT_LT(sent.load(), kCount / 2);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory resident
    EXPECT_LT(peakMemoryKiB(router.process()), 32 * 1024);
#endif
    // Then everything arrives, whole and in order.
    int arrived = 0;
    for (pmWireMessage m; arrived < kCount && receiver.receive(&m); ++arrived) {
      const std::string head = std::to_string(arrived) + " ";
      if (m.text.size() != head.size() + text.size() + 1 || m.text.compare(0, head.size(), head))
        break;
    }
    EXPECT_EQ(arrived, kCount);
    { RawChannel gone = std::move(receiver); }  // lets a stuck sender end
    push.join();
    EXPECT_EQ(sent.load(), kCount);
  }
  expectServing();
}

TEST_F(Router, RegisteringTwiceKeepsOneRegistration) {
  RawChannel c = RawChannel::tcp(router.port());
  const std::int32_t pid = c.registerAs(33000);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(c.send(RawChannel::message(0, xMsgRegister, "33000")));
  pmWireMessage m;
  ASSERT_TRUE(c.receive(&m));
  EXPECT_EQ(m.number, xMsgRegisterReply);
  int status = 0, again = 0;
  ASSERT_EQ(std::sscanf(m.text.c_str(), "%d %d", &status, &again), 2);
  EXPECT_NE(status, 0);
  EXPECT_EQ(again, pid);
  ASSERT_TRUE(c.send(RawChannel::message(0, xMsgToolFind, "33000")));
  ASSERT_TRUE(c.receive(&m));
  EXPECT_EQ(m.text, "0 1 " + std::to_string(pid) + '\0');
}

TEST_F(Router, UnregisteredChannelsAreNotRouted) {
  RawChannel target = RawChannel::tcp(router.port());
  const std::int32_t to = target.registerAs(98000);
  ASSERT_GT(to, 0);
  RawChannel stranger = RawChannel::tcp(router.port());
  ASSERT_TRUE(stranger.send(RawChannel::message(to, 4711, "unregistered")));
  ASSERT_TRUE(stranger.send(RawChannel::message(0, 1104, "98000")));
  pmWireMessage m;
  EXPECT_FALSE(target.receive(&m, 300));
  EXPECT_FALSE(stranger.receive(&m, 300));
  expectServing();
}

TEST_F(Router, DisconnectIsTakenBeforeTheChannelCloses) {
  RawChannel watcher = RawChannel::tcp(router.port());
  ASSERT_GT(watcher.registerAs(98000), 0);
  RawChannel leaving = RawChannel::tcp(router.port());
  const std::int32_t pid = leaving.registerAs(98000);
  ASSERT_TRUE(leaving.send(RawChannel::message(0, xMsgDisconnect, "")));
  EXPECT_TRUE(leaving.closedByPeer());
  pmWireMessage m;
  ASSERT_TRUE(watcher.receive(&m));
  EXPECT_EQ(m.number, xMsgToolEnded);
  EXPECT_EQ(m.sender, pid);
}

TEST_F(Router, ShutsDownCleanlyOnTermination) {
  std::string window;
  ASSERT_TRUE(xPlatformWindowPath(dir.path(), pmRouterWindowClass, std::to_string(router.pid()),
                                  &window));
  EXPECT_TRUE(xPlatformWindowAlive(window));
  RawChannel client = RawChannel::tcp(router.port());
  ASSERT_GT(client.registerAs(98000), 0);
  EXPECT_EQ(router.stop(), 0);
  EXPECT_TRUE(client.closedByPeer());
  EXPECT_FALSE(xPlatformWindowAlive(window));
  EXPECT_TRUE(xPlatformWindowTitles(dir.path(), pmRouterWindowClass).empty());
}

// A runtime directory the router may not use: the message names it and
// says what it must be.
TEST(RouterStart, AnUnusableRuntimeDirectoryIsNamedWithTheFix) {
  RuntimeDir dir;
  const std::string open = dir.path() + "/open";
  const std::string file = dir.path() + "/file";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  { std::ofstream(file) << "x"; }
  const std::string errors = dir.path() + "/errors";
  for (const std::string &runtime : {open, file}) {
    const ToolRun run = runWithErrors({VEDEVEVARE_PATH}, errors, {"VEDEVEVARE_DIR=" + runtime});
    EXPECT_NE(run.status, 0) << runtime;
    EXPECT_EQ(run.output, "") << runtime;
    EXPECT_EQ(fileText(errors),
              "vedevevare: no private runtime directory " + runtime +
                  ": it must be a directory of mode 0700 owned by you (or set VEDEVEVARE_DIR "
                  "to one)\n");
  }
}

}  // namespace
