// The help file against the command table; signal logs on blocks and
// instances and external synonyms on synthetic systems.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/commands.h"
#include "monitor/logs.h"
#include "monitor/synonyms.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/tool_port.h"
#include "predefined/predefined.h"
#include "console.h"
#include "start_monitor.h"

namespace {

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison or as a help file without sections.
std::string readFile(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------------------
// Help file
// ---------------------------------------------------------------------------

// The help file read as Help reads it: the overview (the lines before the
// first section) and the sections by number ("#<number>"), each with the
// names its first line gives: the command's name first, then the names of
// the same command after "(also:".  Help prints the section of the number
// of the command named.
struct HelpText {
  std::set<std::string> overviewWords;
  std::map<long, std::set<std::string>> sections;
};
constexpr long kNewsSection = 998;  // the text of News, which names no command

// Failures are reported with expectations, because an assertion cannot be used in a function that
// returns a value. The callers therefore assert that sections is not empty before they go on.
HelpText readHelpText() {
  HelpText help;
  const std::string text = readFile(SDLSIM_HELP_FILE);
  // Only a # at the start of a line begins a section; one within the overview text does not count.
  const std::size_t firstSection = text.find("\n#");
  EXPECT_NE(firstSection, std::string::npos) << "no section in the help file";
  if (firstSection == std::string::npos) return help;
  std::istringstream overview(text.substr(0, firstSection));
  for (std::string word; overview >> word;) help.overviewWords.insert(word);
  // Skips the newline that was found, so the first line read is the # line itself.
  std::istringstream lines(text.substr(firstSection + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '#') continue;
    char *end = nullptr;
    // Reads the digits after the #. If there are none, end stays at the start, which the next line
    // reports.
    const long n = std::strtol(line.c_str() + 1, &end, 10);
    EXPECT_NE(end, line.c_str() + 1) << line;
    EXPECT_FALSE(help.sections.count(n)) << "section twice: " << n;
    // Creates the entry even if no name follows, so a section without names is still compared with
    // the command table.
    std::set<std::string> &names = help.sections[n];
    std::string first;
    // The line with the names is taken here and is not looked at again by the outer loop.
    if (!std::getline(lines, first)) break;
    std::istringstream words(first);
    std::string word;
    if (words >> word) names.insert(word);
    const std::size_t also = first.find("(also:");
    if (also == std::string::npos) continue;
    // Takes the text between "(also:", which is 6 characters long, and the closing parenthesis.
    // For "Foo (also: Bar)" the mark is at 4 and the parenthesis at 14, so 4 characters from 10
    // are taken: " Bar". Names are separated by blanks only.
    std::istringstream more(first.substr(also + 6, first.find(')', also) - also - 6));
    while (more >> word) names.insert(word);
  }
  return help;
}

TEST(HelpFile, EveryCommandHasItsSectionAndIsInTheOverview) {
  const HelpText help = readHelpText();
  ASSERT_FALSE(help.sections.empty());
  EXPECT_TRUE(help.sections.count(kNewsSection)) << "News";
  for (const xCommandEntry &entry : xCommandList()) {
    EXPECT_TRUE(help.sections.count(static_cast<long>(entry.number))) << "no section for " << entry.name;
    // The name has to stand in the overview as a word of its own between blanks.
    EXPECT_TRUE(help.overviewWords.count(entry.name)) << "overview does not name " << entry.name;
  }
}

// A section is about the names of its number, all of them and no other:
// names share a section exactly when they share a number.
TEST(HelpFile, EverySectionNamesTheCommandsOfItsNumber) {
  const HelpText help = readHelpText();
  ASSERT_FALSE(help.sections.empty());
  // Turns the command table round, from number to names, so that it has the same form as the
  // sections.
  std::map<long, std::set<std::string>> namesByNumber;
  for (const xCommandEntry &entry : xCommandList()) namesByNumber[static_cast<long>(entry.number)].insert(entry.name);
  for (const auto &[number, names] : help.sections) {
    if (number == kNewsSection) continue;
    const auto listed = namesByNumber.find(number);
    // Asserted, because the comparison below uses the entry that was found.
    ASSERT_NE(listed, namesByNumber.end()) << "section " << number << " is not the number of a command";
    // Sets are compared, so the order of the names in the help file is free, but a missing or
    // extra name fails.
    EXPECT_EQ(names, listed->second) << "section " << number;
  }
}

// Help without a name lists every command that needs the tool link, marked
// as such, and reads the same stand-alone and connected.
TEST(HelpOverview, ListsTheCommandsThatNeedTheLinkMarkedConnectedOrNot) {
  kit::Model m;
  m.process("P").state("s");
  m.start();
  startMonitor();
  const std::string file = SDLSIM_HELP_FILE;
  // The variable takes the directory, so the file name is cut off at the last slash.
  setenv("QDRSCTHELP", file.substr(0, file.rfind('/')).c_str(), 1);
  Console console;
  auto overview = [&console] {
    // An empty line stands for Help without a name, which gives the overview.
    console.feed("\n");
    xDispatchCommand("Help");
    xResetInput();
    return console.printed();
  };
  const std::string standAlone = overview();
  // Connected: the table as it is built then.
  xEntityNode *const table = CommandTable.firstChild;
  // Saves the hook next to the table above; both are global and are put back after the second
  // overview.
  bool (*const connected)() = xMonTools.connected;
  xMonTools.connected = [] { return true; };
  // Only takes the old entries off the table without freeing them, so they can be hung back in
  // later. The build then starts from an empty table.
  CommandTable.firstChild = nullptr;
  xBuildCommandTable();
  const std::string linked = overview();
  // Frees the entries built for the connected case: the names with free, the nodes with delete.
  // The next pointer is read before its node is deleted.
  for (xEntityNode *n = CommandTable.firstChild; n;) {
    xEntityNode *next = n->nextSibling;
    std::free(const_cast<char *>(n->name));
    delete static_cast<xCommandNode *>(n);
    n = next;
  }
  CommandTable.firstChild = table;
  xMonTools.connected = connected;
  unsetenv("QDRSCTHELP");
  EXPECT_EQ(linked, standAlone);
  for (const xCommandEntry &entry : xCommandList()) {
    if (!(entry.flags & xcfLinkOnly)) continue;
    std::string line = entry.name;
    // The overview has the names in a column 27 characters wide, so the name is filled up with
    // blanks before the remark is added.
    line.resize(27, ' ');
    EXPECT_NE(standAlone.find("\n" + line + "(needs the Vedevevare)\n"), std::string::npos) << entry.name;
  }
}

// ---------------------------------------------------------------------------
// Signal logs
// ---------------------------------------------------------------------------

// Block B holds P; X and Y stand outside it.  X sends Ping to P or to Y;
// P creates a Q and answers X.
struct FacilityFixture : ::testing::Test {
  kit::Model m;
  Console console;
  xBlockNode *block = nullptr;
  xSignalNode *toP = nullptr, *toY = nullptr, *ping = nullptr, *back = nullptr;
  xProcessInstance *p = nullptr, *x = nullptr, *y = nullptr;
  std::string dir;

  void SetUp() override {
    block = m.block("B");
    toP = m.signal("ToP");
    toY = m.signal("ToY");
    ping = m.signal("Ping");
    back = m.signal("Back");
    auto &pp = m.process("P", {}, block);
    // Starts with no instance; P creates one for each Ping it takes.
    auto &qp = m.process("Q", {.initialInstances = 0});
    auto &xp = m.process("X");
    auto &yp = m.process("Y");
    pp.state("idle");
    pp.start().nextstate("idle");
    pp.input("idle", ping).create(qp).output(back, kit::toSender).nextstate("idle");
    qp.state("s");
    qp.start().nextstate("s");
    xp.state("idle");
    xp.start().nextstate("idle");
    // The receiver is worked out only when the transition runs. At this point p and y are still
    // null; they are set at the end of SetUp, before a test sends anything.
    xp.input("idle", toP).output(ping, [this](xProcessInstance *) { return p->Self; }).nextstate("idle");
    xp.input("idle", toY).output(ping, [this](xProcessInstance *) { return y->Self; }).nextstate("idle");
    xp.accepts({back});
    yp.state("idle");
    yp.start().nextstate("idle");
    yp.accepts({ping});
    // Each direction has its own route: Ping from X to P and to Y, and Back from P to X.
    m.route("xp", xp, pp.node(), {ping});
    m.route("px", pp, xp.node(), {back});
    m.route("xy", xp, yp.node(), {ping});
    m.start();
    m.run();
    startMonitorRunning();
    // The instances exist only after the start, so they are fetched here and not where the
    // processes are described.
    p = pp.first();
    x = xp.first();
    y = yp.first();
    dir = ::testing::TempDir();
    console.printed();
  }
  // Closes logs that a test has left open, so that they do not go on into the next one.
  void TearDown() override { xCloseSignalLogs(); }

  // Only the operands are fed, as the command word goes straight to the dispatcher. The reset
  // drops whatever was not read.
  std::string command(const char *word, const std::string &rest) {
    console.feed(rest + "\n");
    xDispatchCommand(word);
    xResetInput();
    return console.printed();
  }
  void fromEnv(xSignalNode *signal) {
    // The signal starts X, which sends Ping on; the run lasts until all that follows from it is
    // done.
    kit::sendFromEnv(signal, x->Self);
    m.run();
  }
};

TEST_F(FacilityFixture, BlockLogTakesSignalsIntoTheBlockOnly) {
  const std::string file = dir + "/block.log";
  EXPECT_EQ(command("Signal-Log", "block B " + file),
            "Block B\nNew signal log was defined\n");
  fromEnv(toY);  // X -> Y: both outside B
  fromEnv(toP);  // X -> P into B, P -> X out of B
  console.printed();
  // The log is closed by its number before the file is read, so that everything written is there
  // to compare.
  EXPECT_EQ(command("Close-Signal-Log", "1"), "Signal log was closed\n");
  // Two lines only: the signals from the environment to X and the Ping to Y do not touch the block
  // and are missing.
  EXPECT_EQ(readFile(file),
            "Signal log for system " + std::string(m.system()->name) + " with unit Block B on file " + file + "\n"
            "0.0000 Ping from X:1 to P:1\n"
            "0.0000 Back from P:1 to X:1\n");
}

TEST_F(FacilityFixture, InstanceLogTakesOnlyItsOwnSignals) {
  const std::string file = dir + "/instance.log";
  EXPECT_EQ(command("Signal-Log", "Y:1 " + file), "PId Y:1\nNew signal log was defined\n");
  fromEnv(toP);
  fromEnv(toY);
  xCloseSignalLogs();
  // The exchange between X and P has left no line, although it ran while the log was open.
  EXPECT_EQ(readFile(file),
            "Signal log for system " + std::string(m.system()->name) + " with unit PId Y:1 on file " + file + "\n"
            "0.0000 Ping from X:1 to Y:1\n");
}

// ---------------------------------------------------------------------------
// External synonyms
// ---------------------------------------------------------------------------

struct SynonymFixture : ::testing::Test {
  Console console;
  std::string dir = ::testing::TempDir();
  void SetUp() override {
    // Synonym state outlives a single test, so it is reset together with the environment variable
    // before each one.
    xResetExternalSynonyms();
    unsetenv("QDREXTSYNFILE");
    // No model or monitor is started here, so the print hook is set directly; the console could
    // not capture anything otherwise.
    xHooks.print = xPrint;
    console.printed();
  }
  void TearDown() override {
    unsetenv("QDREXTSYNFILE");
    xResetInput();
  }
  std::string writeFile(const std::string &name, const std::string &text) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(path) << text;
    return path;
  }
  SDL_Integer read(const char *name) {
    // Starts at -1 so that a value of 0 can only come from the call.
    SDL_Integer value = -1;
    xReadExternalSynonym(&value, &xTypeInteger, name);
    return value;
  }
};

TEST_F(SynonymFixture, FileFromTheEnvironmentGivesValuesAndAsksForMissingOnes) {
  // Has a blank and a tab as separators, a name that begins with another name, and a negative
  // value.
  const std::string file = writeFile("a.syn", "max 12\nmaximum\t7\nmin -3\n");
  setenv("QDREXTSYNFILE", file.c_str(), 1);
  EXPECT_EQ(read("max"), 12);
  // The file is announced once, at the first read. The next check covers the three reads after it
  // and finds only the question for Max.
  EXPECT_EQ(console.printed(), "Using external synonym file \"" + file +
                                   "\" according to environment variable \"QDREXTSYNFILE\".\n");
  EXPECT_EQ(read("maximum"), 7);
  EXPECT_EQ(read("min"), -3);
  // The first answer is no Integer and is refused, so the question goes on to the second line.
  console.feed("x\n5\n");
  EXPECT_EQ(read("Max"), 5);  // names compare exactly
  EXPECT_EQ(console.printed(), "Value not found for Max (Integer)\nIllegal Integer value\nError in value\n");
}

TEST_F(SynonymFixture, AbortFromTheEnvironmentGivesZero) {
  setenv("QDREXTSYNFILE", "[[", 1);
  EXPECT_EQ(read("max"), 0);
  EXPECT_EQ(read("min"), 0);
  // Both reads give zero, but the message appears once.
  EXPECT_EQ(console.printed(),
            "Aborted input of external synonyms according to environment variable \"QDREXTSYNFILE\".\n");
}

TEST_F(SynonymFixture, BadValueInTheFileOrVanishedFileEndsTheProgram) {
  const std::string bad = writeFile("bad.syn", "n 'text'\n");
  setenv("QDREXTSYNFILE", bad.c_str(), 1);
  // The exit happens in a child process, so the synonym state of this process is untouched and the
  // next file can still be chosen below.
  EXPECT_EXIT(read("n"), ::testing::ExitedWithCode(0), "");
  const std::string gone = writeFile("gone.syn", "n 1\n");
  setenv("QDREXTSYNFILE", gone.c_str(), 1);
  // A good read first, so that the file is known to have been in use before it is removed.
  EXPECT_EQ(read("n"), 1);
  std::remove(gone.c_str());
  EXPECT_EXIT(read("n"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
