// Running out of memory, in the real sdlsim: the program is started with a
// small address space and fed commands that take memory without end, with
// every kind of log open.  It must say "Out of memory, exiting" (titled
// with its path), end through its ordinary end with status 255, and leave
// every file it wrote whole, with all that was written before.
//
// The limit of the address space is meaningless under the address
// sanitizer, which reserves terabytes of it at start; these tests run in
// the optimised build only and report themselves skipped elsewhere.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/child_run.h"

namespace {

using childrun::countOf;


// Far above what sdlsim needs to start (under 10 MB), low enough to be
// reached in a second.
constexpr long kAddressLimitKb = 40 * 1024;

const std::string kAuthParam = "Output-To Auth_param ('alice', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce') digest_request";
const std::string kSent = "Signal Auth_param was sent to digest_request:1 from env:1\n";

std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Commands that take memory for good, one kind per case; an include file of
// them is run over and over.
struct Case {
  const char *name;
  std::string command;  // one line of the include file
  std::string done;     // what the console says for each one done
};

const Case kCases[] = {
    // Queued signals: records and texts from the kernel's allocator.
    {"queued signals", kAuthParam, kSent},
    // Breakpoints, each with a long command: the monitor's own containers
    // and strings, from operator new.
    {"breakpoints with long commands", "Breakpoint-Transition - - - - - - - - " + repeated("Now;", 2000),
     "New breakpoint defined\n"},
};

TEST(Exhaustion, EndsWithTheMessageAndStatusAndLeavesEveryFileWhole) {
  if (childrun::kSanitized) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    childrun::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    constexpr int kPerFile = 100;
    {
      std::ofstream more(dir.path() / "more.com");
      for (int i = 0; i < kPerFile; ++i) more << c.command << "\n";
    }
    std::string input =
        "Set-Trace 0\n"
        "Log-On session.log\n"
        "Command-Log-On commands.com\n"
        "Signal-Log system digest_request signals.log\n"
        "Start-Batch-MSC-Log 0 trace.mpr\n" +
        kAuthParam + "\n";
    // Far more than the address space can hold in every case.
    for (int i = 0; i < 5000; ++i) input += "Include-File more.com\n";
    input += "Quit\n";
    std::string console;
    const childrun::Result r = childrun::run({.program = SDLSIM_PATH,
                                              .args = {"-noqdr"},
                                              .dir = dir.path(),
                                              .input = input,
                                              .addressLimitKb = kAddressLimitKb,
                                              .timeoutMs = 60000,
                                              .onLine = [&](const std::string &line, pid_t) {
                                                console += line + "\n";
                                                return std::string();
                                              }});
    ASSERT_TRUE(r.ended) << "still running after the time-out";
    ASSERT_FALSE(r.signalled) << "ended by signal " << r.status << "\n" << r.error;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.error, std::string(SDLSIM_PATH) + ": Out of memory, exiting\n");
    EXPECT_EQ(countOf(console, "Simulation terminated"), 0) << "the input ran out before the memory";

    // What was done before is on the console and in the interaction log;
    // after its start the log is the session of the include files, cut
    // short where memory ran out and whole up to there.
    const long done = countOf(console, c.done);
    const long sent = countOf(console, kSent);
    EXPECT_GT(done, kPerFile);
    const std::string session = readFile(dir.path() / "session.log");
    EXPECT_EQ(countOf(session, c.done), done);
    EXPECT_EQ(countOf(session, kSent), sent);
    const std::string include = "Command : Include-File more.com\n\n";
    const std::size_t first = session.find(include);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(countOf(session.substr(0, first), kSent), 1);
    std::string expected;
    while (expected.size() < session.size() - first) {
      expected += include;
      for (int i = 0; i < kPerFile; ++i) expected += "Command : " + c.command + "\n" + c.done + "\n";
    }
    EXPECT_TRUE(expected.starts_with(session.substr(first))) << "the log differs from the session it records";

    // The command log holds every include started: the one that ran out
    // after all those done whole (unless memory ran out on its way there).
    const std::string commands = readFile(dir.path() / "commands.com");
    const long includes = countOf(commands, "Include-File more.com\n");
    EXPECT_GE(includes, done / kPerFile);
    EXPECT_LE(includes, done / kPerFile + 1);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), '\n');

    // Every signal sent is in the signal log and the MSC log (one more when
    // memory ran out between writing the one and the other), and the MSC
    // log was ended by the program's end.
    const long logged = countOf(readFile(dir.path() / "signals.log"), "Auth_param from env:1 to digest_request:1\n");
    EXPECT_GE(logged, sent);
    EXPECT_LE(logged, sent + 1);
    const std::string msc = readFile(dir.path() / "trace.mpr");
    const long events = countOf(msc, "env_0 : out Auth_param,");
    EXPECT_GE(events, sent);
    EXPECT_LE(events, sent + 1);
    EXPECT_TRUE(msc.ends_with("\nendmsc;\n")) << msc.substr(msc.size() > 300 ? msc.size() - 300 : 0);
  }
}

}  // namespace
