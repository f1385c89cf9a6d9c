// TAB completion of the editing console, on the digest system: command
// names, what a command asks next, the lists of the prompts, file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kernel/hooks.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/completion.h"
#include "monitor/monitor.h"
#include "predefined/predefined.h"
#include "toolcom/toollink.h"

namespace {

class Completion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xResetHooks();
    xInstallMonitorHooks();
    xHooks.registerPredefined = xRegisterPredefined;
    xHooks.registerModel = xRegisterDigestRequest;
    xStart(0, nullptr);
  }
};

// The completion of a line at "Command : ".
xCompletion atCommand(const std::string &line) {
  const xPromptCompletion reading(xCompletionSource{xCompletionSource::Kind::Commands});
  return xCompleteLine(line);
}

struct Case {
  const char *line;
  const char *replacement;               // null: the line stays
  std::vector<std::string> listed = {};  // the names shown, when several
};

void check(const Case &c, const xCompletion &got) {
  if (c.replacement) {
    EXPECT_TRUE(got.replace) << c.line;
    EXPECT_EQ(got.replacement, c.replacement) << c.line;
  } else {
    EXPECT_FALSE(got.replace) << c.line << " became " << got.replacement;
  }
  for (const std::string &name : c.listed)
    EXPECT_NE(std::find(got.listing.begin(), got.listing.end(), name), got.listing.end()) << c.line << ": " << name;
  if (c.listed.empty()) {
    EXPECT_TRUE(got.listing.empty()) << c.line;
  }
}

TEST_F(Completion, CommandsAndWhatTheyAskNext) {
  const Case cases[] = {
      // Command names grow by whole parts, so that "-T" can follow.
      {"Ou", "Output"},
      {"Output-T", "Output-To "},
      {"o-t", "Output-To "},
      {"Go", nullptr, {"Go", "Go-Forever"}},
      {"Now; Ou", "Output"},
      {"Xyz", nullptr},
      // The environment sends one signal; any process receives several.
      {"Output-To ", "Auth_param "},
      {"Output-To Au", "Auth_param "},
      {"Output-Internal ", nullptr, {"Auth_param", "Digest"}},
      // After the signal's parameters: the receiver, a PId of a live instance.
      {"Output-To Auth_param 'a b' 'c' 'd' 'e' 'f' 'g' dig", "digest_request"},
      {"Output-To Auth_param 'a b' 'c' 'd' 'e' 'f' 'g' digest_request", nullptr,
       {"digest_request", "digest_request:1"}},
      {"Output-To Auth_param 'a b' 'c' 'd' 'e' 'f' 'g' digest_request:", "digest_request:1 "},
      {"Stop dig", "digest_request"},
      {"Nextstate digest_request:1 wait", "wait_signal "},
      {"List-Process d", "digest_request "},
      {"SymbolTable Bool", "boolean "},
      {"Define-Continue-Mode O", nullptr, {"On", "Off"}},
      {"Define-Continue-Mode Of", "Off "},
      {"Help Next-T", "Next-Transition "},
      // A command that asks nothing completes nothing.
      {"Now ", nullptr},
  };
  for (const Case &c : cases) check(c, atCommand(c.line));
}

TEST_F(Completion, LinkOnlyCommandsOnlyWhileConnected) {
  EXPECT_FALSE(atCommand("Start-SDL").replace);
  xEntityNode *saved = CommandTable.firstChild;
  CommandTable.firstChild = nullptr;
  xToolLink.connected = 1;
  xBuildCommandTable();
  const xCompletion connected = atCommand("Start-SDL");
  for (xEntityNode *n = CommandTable.firstChild; n;) {
    xEntityNode *next = n->nextSibling;
    std::free(const_cast<char *>(n->name));
    delete static_cast<xCommandNode *>(n);
    n = next;
  }
  CommandTable.firstChild = saved;
  xToolLink.connected = 0;
  EXPECT_TRUE(connected.replace);
  EXPECT_EQ(connected.replacement, "Start-SDL-Env ");
}

TEST_F(Completion, APromptCompletesTheFirstWordOfItsAnswerFromItsList) {
  xCompletionSource processes{xCompletionSource::Kind::Entities};
  processes.mask = xMaskOf(xEntityKind::Process);
  processes.start = &xSymbolTableRoot;
  {
    const xPromptCompletion reading(processes);
    check({"dig", "digest_request "}, xCompleteLine("dig"));
    check({"digest_request x", nullptr}, xCompleteLine("digest_request x"));
    // The innermost prompt counts.
    xCompletionSource onOff{xCompletionSource::Kind::Words};
    onOff.words = {"On", "Off"};
    const xPromptCompletion inner(onOff);
    check({"on", "On "}, xCompleteLine("on"));
  }
  // No prompt reads: nothing is completed.
  check({"dig", nullptr}, xCompleteLine("dig"));

  xCompletionSource numbers{xCompletionSource::Kind::InstanceNumbers};
  std::int32_t status = xNotFound;
  numbers.process = static_cast<const xProcessNode *>(
      xFindEntity("digest_request", &xSymbolTableRoot, xMaskOf(xEntityKind::Process), nullptr, &status));
  ASSERT_NE(numbers.process, nullptr);
  EXPECT_EQ(xCompletionNames(numbers, ""), std::vector<std::string>{"1"});

  xCompletionSource truth{xCompletionSource::Kind::Literals};
  truth.sort = &xTypeBoolean;
  EXPECT_EQ(xCompletionNames(truth, ""), (std::vector<std::string>{"false", "true"}));
  EXPECT_EQ(xCompletionNames(truth, "t"), std::vector<std::string>{"true"});
}

TEST_F(Completion, FileNames) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sdlsim-completion-" + std::to_string(::getpid()));
  fs::create_directories(dir / "states");
  std::ofstream(dir / "run.com") << "Now\n";
  std::ofstream(dir / "run2.com") << "Now\n";
  std::ofstream(dir / ".hidden") << "\n";
  const std::string d = dir.string() + "/";
  const std::string run = d + "run", runCom = d + "run.com", runComDone = runCom + " ", run2Com = d + "run2.com", states = d + "states/";
  const xPromptCompletion reading(xCompletionSource{xCompletionSource::Kind::Files});
  check({"r", run.c_str()}, xCompleteLine(d + "r"));
  check({"run", nullptr, {runCom, run2Com}}, xCompleteLine(run));
  check({"run.", runComDone.c_str()}, xCompleteLine(d + "run."));
  // A directory is completed with its slash and no blank after it.
  check({"st", states.c_str()}, xCompleteLine(d + "st"));
  // Hidden files only when the name begins with a dot.
  EXPECT_EQ(xCompletionNames(xCompletionSource{xCompletionSource::Kind::Files}, d + "."),
            std::vector<std::string>{d + ".hidden"});
  EXPECT_EQ(xCompletionNames(xCompletionSource{xCompletionSource::Kind::Files}, d).size(), 3u);
  fs::remove_all(dir);
}

}  // namespace

// Lookups are remembered, but only while the symbol table stays as it was:
// a process added afterwards makes an abbreviation ambiguous at once.
TEST_F(Completion, RememberedLookupsFollowTheSymbolTable) {
  const xKindMask processes = xMaskOf(xEntityKind::Process);
  std::int32_t status = xNotFound;
  xEntityNode *digest = xFindEntity("diges", &xSymbolTableRoot, processes, nullptr, &status);
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(status, xFound);
  status = xNotFound;
  EXPECT_EQ(xFindEntity("diges", &xSymbolTableRoot, processes, nullptr, &status), digest);
  EXPECT_EQ(status, xFound);

  static xProcessNode added{};
  added.kind = xEntityKind::Process;
  added.parent = digest->parent;
  added.name = "digest";
  xRegisterNode(&added);
  EXPECT_EQ(xFindEntity("diges", &xSymbolTableRoot, processes, nullptr, &status), nullptr);
  EXPECT_EQ(status, xAmbiguous);
  EXPECT_EQ(xFindEntity("digest", &xSymbolTableRoot, processes, nullptr, &status), &added);
  EXPECT_EQ(status, xFound);
  EXPECT_EQ(xFindEntity("digest_request", &xSymbolTableRoot, processes, nullptr, &status), digest);
}
