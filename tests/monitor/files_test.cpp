// The monitor's files go through the platform's replaceable file
// operations: a test puts fakes in their place and sees every open, write,
// flush and close, and can make one of them fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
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

namespace {

// Every line of a file read through the system's line reader with the
// include reader's limit: (text, how it ended).
std::vector<std::pair<std::string, int>> readLines(const std::string &content, std::size_t limit,
                                                   bool peekAfterEach) {
  const std::string name = ::testing::TempDir() + "lines.txt";
  {
    xPlatformFile *f = xPlatformSystemFiles().open(name.c_str(), xFileMode::Write);
    EXPECT_TRUE(f && xPlatformSystemFiles().write(f, content.data(), content.size()));
    EXPECT_TRUE(xPlatformSystemFiles().close(f));
  }
  const xPlatformFileOps &ops = xPlatformSystemFiles();
  xPlatformFile *f = ops.open(name.c_str(), xFileMode::Read);
  EXPECT_NE(f, nullptr);
  std::vector<std::pair<std::string, int>> lines;
  std::string buffer(limit, '\0');
  for (int guard = 0; guard < 10000; ++guard) {
    int end = 0;
    const std::size_t n = ops.getLine(f, buffer.data(), limit, &end);
    if (end < 0 && n == 0) break;
    lines.emplace_back(buffer.substr(0, n), end);
    if (end < 0) break;
    // The include reader looks one byte ahead for the end of the file.
    if (peekAfterEach) {
      const int c = ops.getChar(f);
      if (c < 0) break;
      ops.ungetChar(f, c);
    }
  }
  ops.close(f);
  return lines;
}

}  // namespace

// Lines that run across the refills of the stream's buffer (64 KiB),
// among them long ones cut into pieces right there.
TEST(SystemFiles, LinesAcrossTheRefillsOfTheBufferAreReadWhole) {
  for (const bool peek : {false, true}) {
    std::string content;
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 0; content.size() < 200000; ++i) {
      const std::string line(static_cast<std::size_t>(37 + i % 190), static_cast<char>('a' + i % 26));
      content += line + "\n";
      if (line.size() <= 200) {
        expected.emplace_back(line, '\n');
      } else {
        expected.emplace_back(line.substr(0, 200), 0);
        expected.emplace_back(line.substr(200), '\n');
      }
    }
    EXPECT_EQ(readLines(content, 200, peek), expected) << "peek " << peek;
  }
}

TEST(SystemFiles, LinesAreReadWholeLongOnesSplitAndNulBytesKept) {
  const std::string nul("a\0b", 3);
  const std::string longLine = std::string(9, 'x') + std::string(3, 'y');
  for (const bool peek : {false, true}) {
    const auto lines = readLines("abc\r\n" + nul + "\n" + longLine + "\n" + std::string(9, 'z') + "\nlast", 9, peek);
    const std::vector<std::pair<std::string, int>> expected = {
        {"abc\r", '\n'}, {nul, '\n'}, {std::string(9, 'x'), 0}, {"yyy", '\n'}, {std::string(9, 'z'), '\n'},
        {"last", -1}};
    EXPECT_EQ(lines, expected) << "peek " << peek;
  }
}
