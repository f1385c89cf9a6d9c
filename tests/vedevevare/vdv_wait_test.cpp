// Waits of the scripted client that must not outlast their peer: a tool that
// ends, a pid the router does not know and a port nobody listens on each end
// the wait at once, with a reason that says what happened.
#include <chrono>
#include <string>
#include <thread>

#include "tests/toolcom/world.h"

using namespace world;

namespace {

struct Timed {
  ToolRun run;
  std::string errors;
  std::int64_t ms = 0;
};

Timed timedRun(const RuntimeDir &dir, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {VDV_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string errorFile = dir.path() + "/vdv.err";
  Timed t;
  const std::int64_t start = xPlatformMonotonicMs();
  t.run = runWithErrors(argv, errorFile, env);
  t.ms = xPlatformMonotonicMs() - start;
  t.errors = fileText(errorFile);
  return t;
}

TEST(VdvWait, EndsWhenThePeerToolEnds) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  // The peer takes the command but never replies; it is killed meanwhile.
  ToolProcess peer({"pid", "wait", "1"});
  const std::int32_t pid = peer.toolPid();
  ASSERT_GT(pid, 0);
  std::thread killer([&peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    peer.kill();
  });
  const Timed t = timedRun(dir, {"-t", "-1", "run", std::to_string(pid), "Go"});
  killer.join();
  EXPECT_EQ(t.run.status, 1);
  EXPECT_LT(t.ms, 4000);
  EXPECT_EQ(t.errors, "vdv: reply 118207: tool " + std::to_string(pid) +
                          " ended before it replied\n");
}

TEST(VdvWait, EndsAtOnceWhenTheRouterKnowsNoSuchPid) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  const Timed t = timedRun(dir, {"run", "99999", "Now"});
  EXPECT_EQ(t.run.status, 1);
  EXPECT_LT(t.ms, 2000);
  EXPECT_EQ(t.errors,
            "vdv: reply 118207: the vedevevare answered for tool 99999: 1009 \"Vedevevare has no "
            "such client pid\"\n");
}

TEST(VdvWait, ARefusedConnectionIsNamedWithItsAddress) {
  RuntimeDir dir;
  int port = 0;
  const int fd = xPlatformTcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(fd, 0);
  xPlatformCloseFd(fd);  // the port is now free and refuses connections
  const Timed t = timedRun(dir, {"pid"}, {"POSTPORT=" + std::to_string(port)});
  EXPECT_EQ(t.run.status, 1);
  EXPECT_EQ(t.errors,
            "vdv: connect: connection refused at 127.0.0.1:" + std::to_string(port) + " (1006)\n");
}

}  // namespace
