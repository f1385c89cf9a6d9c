// The monitor's files go through the platform's replaceable file
// operations: a test puts fakes in their place and sees every open, write,
// flush and close, and can make one of them fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/output.h"
#include "platform/platform.h"

namespace {

struct FakeFiles {
  static inline std::vector<std::string> calls;
  static inline bool closeFails = false;
  // A handle that the fakes never dereference.
  static xPlatformFile *handle() { return reinterpret_cast<xPlatformFile *>(&calls); }

  static xPlatformFile *open(const char *name, xFileMode mode) {
    calls.push_back(std::string("open ") + name + (mode == xFileMode::Write ? " w" : " other"));
    return handle();
  }
  static bool write(xPlatformFile *file, const char *text, std::size_t length) {
    calls.push_back(std::string(file == handle() ? "write " : "write elsewhere ") + std::string(text, length));
    return true;
  }
  static bool flush(xPlatformFile *file) {
    if (file == handle()) calls.push_back("flush");
    return true;
  }
  static bool close(xPlatformFile *file) {
    calls.push_back(file == handle() ? "close" : "close elsewhere");
    return !closeFails;
  }
  static int getChar(xPlatformFile *) { return -1; }
  static void ungetChar(xPlatformFile *, int) {}
};

struct MonitorFiles : ::testing::Test {
  Console console;
  void SetUp() override {
    if (!CommandTable.firstChild) xBuildCommandTable();
    FakeFiles::calls.clear();
    FakeFiles::closeFails = false;
    xPlatformFiles = xPlatformFileOps{FakeFiles::open, FakeFiles::write, FakeFiles::flush,
                                      FakeFiles::close, FakeFiles::getChar, FakeFiles::ungetChar, nullptr};
  }
  void TearDown() override { xPlatformFiles = xPlatformSystemFiles(); }

  // Runs one command line as the command loop does.
  void run(const std::string &line) {
    console.feed(line + "\n");
    char word[xTokenSize];
    xGetToken(word);
    ASSERT_TRUE(xDispatchCommand(word)) << line;
    xClearLine();
  }
};

TEST_F(MonitorFiles, TheCommandLogIsOpenedWrittenFlushedAndClosedThroughThePlatform) {
  run("Command-Log-On cmds.com");
  xLogCommand("Now\n");
  xFlushOutput();
  run("Command-Log-Off");
  // The command log also records the line that closes it.
  EXPECT_EQ(FakeFiles::calls, (std::vector<std::string>{"open cmds.com w", "write Now\n", "flush",
                                                         "write Command-Log-Off\n", "close"}));
  EXPECT_FALSE(xCommandLogFile().active);
  EXPECT_EQ(console.printed(), "");
}

TEST_F(MonitorFiles, AFailingCloseIsReported) {
  run("Command-Log-On cmds.com");
  FakeFiles::closeFails = true;
  run("Command-Log-Off");
  EXPECT_EQ(FakeFiles::calls.back(), "close");
  EXPECT_EQ(console.printed(), "Error closing Command Logfile\n");
  EXPECT_FALSE(xCommandLogFile().active);
}

}  // namespace
