// Text pieces of MSC statements, and the interactive log's exchange with a
// scripted MSC editor (the tool link's operations replaced by a script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/console.h"
#include "msc/msc_editor.h"
#include "msc/msc_log.h"
#include "msc/msc_text.h"
#include "toolcom/toollink.h"

namespace {

using Strings = std::vector<std::string>;

// The limit counts the characters between the outer parentheses. Text that exceeds it keeps limit
// - 3 characters and gets three dots; closers for what the cut left open come after the dots and
// are not counted. With limit 6, "1, 2, 3" (7 characters) keeps "1, " and becomes "(1, ...)".
TEST(MscText, ParameterListWithinTheLimit) {
  struct Case {
    Strings values;
    // -1 means no limit, whereas 0 leaves only the parentheses.
    std::int32_t limit;
    const char *list;
  } cases[] = {
      {{"'abcdefghij'"}, -1, "('abcdefghij')"},
      {{"'abcdefghij'"}, 5, "('a...')"},      // quote and first character, dots, closing quote
      {{"'abcdefghij'"}, 2, "(..)"},
      {{"'abcdefghij'"}, 1, "(.)"},
      {{"'abcdefghij'"}, 3, "(...)"},
      {{"'abcdefghij'"}, 0, "()"},
      {{"'ab'"}, 4, "('ab')"},                // exactly the limit: not cut
      {{"1", "2", "3"}, 7, "(1, 2, 3)"},
      {{"1", "2", "3"}, 6, "(1, ...)"},
      {{"(. 'a''b', (. 1 .) .)"}, 12, "((. 'a''b'...))"},  // a doubled quote stays inside the string
      {{"(. \"x\", 2 .)", "y"}, 8, "((. \"x...\"))"},
  };
  for (const Case &c : cases) {
    Strings warnings;
    EXPECT_EQ(xMscParameterList(c.values, c.limit, &warnings), c.list) << c.limit;
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(MscText, UnbalancedTextGivesTheWarnings) {
  Strings warnings;
  // The first ")" closes nothing and only gives the warning. It must not cancel the "(" after it,
  // which still needs its closer, hence the result ")".
  EXPECT_EQ(xMscMissingClosers("a)(b", &warnings), ")");
  EXPECT_EQ(warnings, (Strings{"Warning: MCATSignalParams - too many ending ')' \n"}));
}

TEST(MscText, LimitFromTheEnvironmentText) {
  struct Case {
    const char *text;
    std::int32_t limit;
    bool warned;
  } cases[] = {{nullptr, -1, false}, {"12", 12, false}, {"0", 0, false},
               {"-3", 0, true},      {"x", 0, true},    {"", 0, true}};
  for (const Case &c : cases) {
    Strings warnings;
    EXPECT_EQ(xMscParameterLimit(c.text, &warnings), c.limit);
    EXPECT_EQ(!warnings.empty(), c.warned);
    // Only here is c.text known to be non-null: the null row means an unset variable, gives -1 and
    // warns of nothing.
    if (c.warned) {
      EXPECT_EQ(warnings[0], std::string("Warning: Environment variable QDRMSCMAXPARAMLENGTH has illegal value '") +
                                 c.text + "'\n");
      EXPECT_EQ(warnings[1], "         Value '0' is used instead as max MSC trace parameter length\n");
    }
  }
}

TEST(MscText, EscapeAndDoubling) {
  // Quotes and backslashes each get a backslash in front, so the backslash and quote after q
  // become four characters. The newline and the apostrophes pass unchanged.
  EXPECT_EQ(xMscEscape("a : action 'task\nx := \"q\\\"';"), "a : action 'task\nx := \\\"q\\\\\\\"';");
  std::string doubled;
  xMscAppendDoubled(doubled, "It's", 4);
  EXPECT_EQ(doubled, "It''s");
  xTextBuffer *buffer = xtbNew(4);
  for (const char *text : {"", "plain", "'", "a''b'", "It's"}) {
    xtbClear(buffer);
    xMscAppendDoubled(buffer, text, std::strlen(text));
    // The string overload, checked above against a literal, gives the expected text for the buffer
    // overload, so both must double alike.
    std::string expected;
    xMscAppendDoubled(expected, text, std::strlen(text));
    EXPECT_EQ(std::string(xtbText(buffer), static_cast<std::size_t>(xtbLength(buffer))), expected) << text;
  }
  xtbFree(&buffer);
}

// A scripted MSC editor: records every message and answers from a script.
struct Editor {
  struct Message {
    std::int32_t pid, number;
    std::string text;
  };
  // The lambdas in install() capture nothing, so the script's state is static. It outlives a test,
  // which is why install() resets all of it.
  static inline std::vector<Message> messages;
  static inline bool running = true, startable = true, createOk = true, insertOk = true, showOk = true;
  static inline std::int32_t nextObject = 40;

  static void install() {
    messages.clear();
    running = startable = createOk = insertOk = showOk = true;
    nextObject = 40;
    xMscEditor.connected = [] { return true; };
    xMscEditor.toolAlive = [](std::int32_t pid) { return running && pid == 77; };
    xMscEditor.findTool = [](std::int32_t type) { return running && type == 7000 ? 77 : 0; };
    // A successful start sets running, so that toolAlive and findTool then agree that 77 exists.
    xMscEditor.startTool = [](std::int32_t type) {
      if (!startable || type != 7000) return 0;
      running = true;
      return 77;
    };
    // Messages are recorded before the answer is chosen, so failed requests are listed too. A
    // refused creation is still a delivered reply (true, with a text starting "1"), while a failed
    // insertion or showing returns false and leaves the reply untouched.
    xMscEditor.request = [](std::int32_t pid, std::int32_t number, const std::string &text, std::string *reply) {
      messages.push_back({pid, number, text});
      if (number == 7103) *reply = createOk ? "0 9" : "1 failed";
      else if (number == 4106) {
        // Returns before nextObject advances, so a failed insertion uses up no object number.
        if (!insertOk) return false;
        *reply = "0 " + std::to_string(nextObject++);
      } else if (number == 4111) {
        return showOk;
      } else *reply = "0";
      return true;
    };
    xMscEditor.send = [](std::int32_t pid, std::int32_t number, const std::string &text) {
      messages.push_back({pid, number, text});
      return true;
    };
  }
};

class Interactive : public ::testing::Test {
 protected:
  void SetUp() override {
    xResetMscLog();
    xToolLink = xToolLinkState{};
    Editor::install();
    xStartReplyCapture(0);
  }
  void TearDown() override {
    // printed() always restarts the capture, so one is normally still running when a test ends.
    if (xReplyCaptureActive()) xStopReplyCapture();
    xResetMscLog();
    xResetMscEditorLink();
    xToolLink = xToolLinkState{};
    unsetenv("QDRMSCTRACEPOPUP");
  }
  // Returns what was printed since the last call and starts a new capture. The two characters
  // dropped are the reply's leading "0 ".
  std::string printed() {
    std::string text = xStopReplyCapture().substr(2);
    xStartReplyCapture(0);
    return text;
  }
};

TEST_F(Interactive, OpensADiagramAndSendsEachStatementEscaped) {
  ASSERT_TRUE(xMscEditorOpen());
  EXPECT_EQ(xToolLink.mscEditorPid, 77);
  EXPECT_EQ(xToolLink.mscDiagramId, 9);
  xMscEditorInsert("a : action 'say \"hi\\\"';");
  setenv("QDRMSCTRACEPOPUP", "1", 1);  // looked up once: the first statement decided
  xMscEditorInsert("b : stop;");
  // Two messages open the diagram, then each of the two statements takes an insertion and a
  // showing. The showing carries the object number from the insertion's reply, 40 and then 41.
  ASSERT_EQ(Editor::messages.size(), 6u);
  const std::pair<std::int32_t, std::string> expected[] = {
      {7103, "16 SimulatorTrace \"\""},
      {4105, "9 \"\""},
      {4106, "9 0 \"a : action 'say \\\"hi\\\\\\\"';\""},
      {4111, "9 40 0 0"},
      {4106, "9 0 \"b : stop;\""},
      {4111, "9 41 0 0"},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Editor::messages[i].pid, 77);
    EXPECT_EQ(Editor::messages[i].number, expected[i].first);
    EXPECT_EQ(Editor::messages[i].text, expected[i].second);
  }
  EXPECT_EQ(printed(), "");
}

TEST_F(Interactive, PopupAsksTheShortShowObject) {
  setenv("QDRMSCTRACEPOPUP", "", 1);
  // Drops any remembered lookup, so that the variable set above is read.
  xMscEditorForgetEnvironment();
  ASSERT_TRUE(xMscEditorOpen());
  xMscEditorInsert("b : stop;");
  EXPECT_EQ(Editor::messages.back().text, "9 40");
}

// The steps build on each other: each one repairs the previous failure before it causes the next.
TEST_F(Interactive, FailureTexts) {
  Editor::running = false;
  Editor::startable = false;
  EXPECT_FALSE(xMscEditorOpen());
  EXPECT_EQ(printed(), "\nCould not start MSC editor.\n");

  Editor::startable = true;
  Editor::createOk = false;
  EXPECT_FALSE(xMscEditorOpen());
  EXPECT_EQ(printed(), "\nCould not create an MSC diagram.\n");
  // The editor was started, yet a refused diagram must leave no editor recorded in the link.
  EXPECT_EQ(xToolLink.mscEditorPid, 0);

  Editor::createOk = true;
  ASSERT_TRUE(xMscEditorOpen());
  Editor::insertOk = false;
  xMscEditorInsert("a : stop;");
  // The exact match also shows that a failed insertion prints no second error about showing.
  EXPECT_EQ(printed(), "Error while drawing MSC event\n");
  Editor::insertOk = true;
  Editor::showOk = false;
  xMscEditorInsert("a : stop;");
  EXPECT_EQ(printed(), "Error while showing MSC event\n");
}

TEST_F(Interactive, EditorEndingStopsTheLog) {
  ASSERT_TRUE(xMscEditorOpen());
  // The test opens only the editor and starts no log, so it sets the flag itself to give
  // xMscEditorEnded() a log to stop.
  xMscLog.active = true;
  xMscEditorEnded();
  EXPECT_FALSE(xMscLogActive());
  EXPECT_EQ(xToolLink.mscEditorPid, 0);
  EXPECT_EQ(printed(), "\nMSC-Log stopped since the connected MSCE has stopped.\n");
}

}  // namespace
