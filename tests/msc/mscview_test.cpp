// The live viewer without a router or a browser: the MSC editor's messages
// and their replies, the picture of statements that arrive one by one
// (the same as msc2svg draws from the whole text), and the events that
// bring a page from its state to the current one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mpr_check.h"
#include "charts/chart.h"
#include "charts/mpr_reader.h"
#include "charts/mscview/page.h"
#include "charts/mscview/service.h"
#include "charts/mscview/viewer.h"
#include "msc/msc_text.h"
#include "charts/svg.h"
#include "platform/json.h"
#include "svg_check.h"

namespace {

using mscview::Answer;
using mscview::Cursor;
using mscview::Viewer;

constexpr std::int32_t kSimulator = 4711;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statements of the real digest model's batch log.
std::vector<std::string> digestStatements() {
  return mprStatements(readFile(std::string(MSC_TRANSCRIPT_DIR) + "/digest_batch.digest.mpr"));
}

// The text of a 4106 request as the interactive log composes it.
std::string insertText(int diagram, const std::string &statement) {
  return std::to_string(diagram) + " 0 \"" + xMscEscape(statement) + "\"";
}

// msc2svg's picture of a whole text.
std::string drawAtOnce(const std::string &text) {
  msc::Chart chart;
  msc::Reader reader([&](msc::Statement &&s) { chart.add(s); },
                     [&](int line, const std::string &m) { chart.report(line, m); });
  reader.feed(text);
  reader.flush();
  std::string svg;
  msc::writeSvg(chart, &svg);
  return svg;
}

std::string jsonOf(const std::string &text) {
  std::string json;
  xAppendJsonString(&json, text);
  return json;
}

TEST(MscViewService, AnswersEveryMessageAsTheInteractiveLogExpects) {
  struct Case {
    std::int32_t number;
    const char *text;
    bool reply;
    std::int32_t replyNumber;
    const char *replyText;
  };
  // In order, on one viewer.
  const Case cases[] = {
      {4105, "1 \"\"", true, 4205, "1 \"No such diagram\""},
      {7103, "16 SimulatorTrace \"\"", true, 7203, "0 1"},
      {7103, "16 Second \"\"", true, 7203, "0 2"},
      {7103, "16", true, 7203, "1 \"Cannot read the diagram to create\""},
      {7103, "16 Name \"unended", true, 7203, "1 \"Cannot read the diagram to create\""},
      {4105, "2 \"\"", true, 4205, "0"},
      {4105, "2", true, 4205, "1 \"Cannot read the diagram\""},
      {4106, "1 0 \"a : instancehead;\"", true, 4206, "0 1"},
      {4106, "1 0 \"a : action 'say \\\"hi\\\" \\\\ done';\"", true, 4206, "0 2"},
      {4106, "1 0 \"a : stop;", true, 4206, "1 \"Cannot read the object to insert\""},
      {4106, "1 0 \"a : stop;\" more", true, 4206, "1 \"Cannot read the object to insert\""},
      {4106, "1 \"a : stop;\"", true, 4206, "1 \"Cannot read the object to insert\""},
      {4106, "9 0 \"a : stop;\"", true, 4206, "1 \"No such diagram\""},
      {4111, "1 2 0 0", true, 4211, "0"},
      {4111, "1 2", true, 4211, "0"},
      {4111, "1 3 0 0", true, 4211, "1 \"No such object\""},
      {4111, "1 0", true, 4211, "1 \"No such object\""},
      {4111, "1 2 0", true, 4211, "1 \"Cannot read the object to show\""},
      {4111, "", true, 4211, "1 \"Cannot read the object to show\""},
      {9105, "anything", true, 9205, "2 \"Service not supported\""},
      {9005, "anything", false, 0, ""},
      {3160, "", false, 0, ""},
  };
  Viewer viewer;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.text);
    const Answer a = mscview::handleEditorMessage(viewer, kSimulator, c.number, c.text);
    EXPECT_EQ(a.reply, c.reply);
    EXPECT_FALSE(a.stop);
    if (!c.reply) continue;
    EXPECT_EQ(a.number, c.replyNumber);
    EXPECT_EQ(a.text, c.replyText);
  }
  // The statements as they were sent, escapes undone, one a line after the
  // chart's head; the diagram shown last is the page's.
  std::string text;
  ASSERT_TRUE(viewer.mpr(1, &text));
  EXPECT_EQ(text, "msc SimulatorTrace;\na : instancehead;\na : action 'say \"hi\" \\ done';\n");
  EXPECT_EQ(viewer.current(), 2);

  // The stop request is answered with an empty text, then the viewer ends.
  const Answer stop = mscview::handleEditorMessage(viewer, kSimulator, 3101, std::string_view("1\0", 2));
  EXPECT_TRUE(stop.reply && stop.stop);
  EXPECT_EQ(stop.number, 3201);
  EXPECT_EQ(stop.text, "");

  // A viewer that serves its page says where in the reply to show.
  viewer.setAddress("http://127.0.0.1:8123/");
  EXPECT_EQ(mscview::handleEditorMessage(viewer, kSimulator, 4105, "1 \"\"").text, "0 \"http://127.0.0.1:8123/\"");
}

// The digest model's log, statement by statement in the messages of the
// interactive log, gives msc2svg's picture of the same text.
TEST(MscViewPicture, StatementsOneByOneGiveTheSamePictureAsTheWholeText) {
  const std::vector<std::string> statements = digestStatements();
  ASSERT_GT(statements.size(), 50u);
  Viewer viewer;
  ASSERT_EQ(mscview::handleEditorMessage(viewer, kSimulator, 7103, "16 SimulatorTrace \"\"").text, "0 1");
  std::string whole = "msc SimulatorTrace;\n";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Answer a = mscview::handleEditorMessage(viewer, kSimulator, 4106, insertText(1, statements[i]));
    ASSERT_EQ(a.text, "0 " + std::to_string(i + 1)) << statements[i];
    whole += statements[i] + "\n";
  }
  std::string text, svg;
  ASSERT_TRUE(viewer.mpr(1, &text));
  EXPECT_EQ(text, whole);
  ASSERT_TRUE(viewer.svg(1, &svg));
  EXPECT_EQ(svg, drawAtOnce(whole));

  const svgcheck::Picture picture = svgcheck::parse(svg);
  ASSERT_TRUE(picture.ok) << picture.error;
  std::vector<std::string> signals;
  for (const svgcheck::Node *m : picture.withClass("msg")) signals.push_back(m->attr("data-signal"));
  EXPECT_EQ(signals, (std::vector<std::string>{"Auth_param", "Digest"}));
  EXPECT_TRUE(picture.withClass("error").empty());
}

class MscViewEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    mscview::handleEditorMessage(viewer, kSimulator, 7103, "16 SimulatorTrace \"\"");
    mscview::handleEditorMessage(viewer, kSimulator, 4105, "1 \"\"");
    // The chart's text, the instance heads and the first state.
    for (std::size_t i = 0; i < 4; ++i) insert(statements[i]);
  }
  int insert(const std::string &statement) {
    const Answer a = mscview::handleEditorMessage(viewer, kSimulator, 4106, insertText(viewer.current(), statement));
    return std::atoi(a.text.c_str() + 2);
  }
  // What the page holds after the snapshot.
  Cursor pageCursor() {
    std::string svg, status;
    Cursor cursor;
    viewer.snapshot(&svg, &status, &cursor);
    return cursor;
  }
  const std::vector<std::string> statements = digestStatements();
  Viewer viewer;
};

TEST_F(MscViewEvents, AnUpdateCarriesTheNewAndChangedShapesAndEveryLifeline) {
  Cursor cursor = pageCursor();
  std::string event;
  EXPECT_FALSE(viewer.nextEvent(&cursor, &event, 10));
  EXPECT_EQ(event, "");

  // The output of Auth_param and its input (which changes the arrow).
  std::size_t i = 0;
  while (statements[i].find(": in Auth_param") == std::string::npos) ++i;
  std::string oldSvg;
  ASSERT_TRUE(viewer.svg(1, &oldSvg));
  for (std::size_t k = 4; k <= i; ++k) insert(statements[k]);
  const Cursor old = cursor;
  ASSERT_TRUE(viewer.nextEvent(&cursor, &event, 1000));
  EXPECT_EQ(event.rfind("id: " + cursor.text() + "\nevent: chart\ndata: {\"diagram\":1,\"reset\":false,", 0), 0u)
      << event.substr(0, 200);
  EXPECT_EQ(event.substr(event.size() - 3), "}\n\n");
  EXPECT_EQ(event.find("\"svg\":"), std::string::npos);
  EXPECT_GT(cursor.version, old.version);
  EXPECT_GT(cursor.stamp, old.stamp);

  // Exactly the changed shapes and the lifelines, each as the picture
  // draws it.
  std::string svg;
  ASSERT_TRUE(viewer.svg(1, &svg));
  msc::Chart chart;
  msc::Reader reader([&](msc::Statement &&s) { chart.add(s); }, nullptr);
  std::string text;
  viewer.mpr(1, &text);
  reader.feed(text);
  reader.flush();
  int sent = 0;
  for (std::size_t k = 0; k < chart.shapes().size(); ++k) {
    const msc::Shape &s = chart.shapes()[k];
    std::string markup;
    msc::writeShape(chart, s, &markup);
    const bool expected = s.kind == msc::ShapeKind::Lifeline || oldSvg.find(markup) == std::string::npos;
    const std::string item = "[" + std::to_string(k) + "," +
                             (s.kind == msc::ShapeKind::Lifeline ? "1," : "0,") + jsonOf(markup) + "]";
    EXPECT_EQ(event.find(item) != std::string::npos, expected) << item;
    sent += expected;
  }
  // At least the two lifelines and the message, drawn by its output and
  // completed by its input.
  EXPECT_GE(sent, 3);
  EXPECT_NE(event.find("<g class=\\\"msg\\\" data-from=\\\"env_0\\\" data-to=\\\"digest_request_1_1\\\" "
                       "data-signal=\\\"Auth_param\\\""),
            std::string::npos);

  // Nothing more until something changes.
  EXPECT_FALSE(viewer.nextEvent(&cursor, &event, 10));
}

TEST_F(MscViewEvents, ANewDiagramReplacesThePictureAndShowingScrolls) {
  Cursor cursor = pageCursor();
  std::string event;
  // Showing an object: the event tells where it is.
  const int object = insert(statements[6]);
  ASSERT_GT(object, 0);
  EXPECT_EQ(mscview::handleEditorMessage(viewer, kSimulator, 4111, "1 " + std::to_string(object) + " 0 0").text, "0");
  ASSERT_TRUE(viewer.nextEvent(&cursor, &event, 1000));
  EXPECT_NE(event.find("\"scroll\":"), std::string::npos);

  // A second simulator's diagram, once shown, replaces the picture whole.
  mscview::handleEditorMessage(viewer, kSimulator + 1, 7103, "16 SimulatorTrace \"\"");
  EXPECT_FALSE(viewer.nextEvent(&cursor, &event, 10));  // created, not shown yet
  mscview::handleEditorMessage(viewer, kSimulator + 1, 4105, "2 \"\"");
  ASSERT_TRUE(viewer.nextEvent(&cursor, &event, 1000));
  EXPECT_NE(event.find("\"diagram\":2,\"reset\":true,"), std::string::npos);
  EXPECT_NE(event.find("\"svg\":\"<svg "), std::string::npos);
  EXPECT_NE(event.find("<g id=\\\"lifelines\\\">"), std::string::npos);
  EXPECT_EQ(cursor.diagram, 2);

  // The first simulator ends and asks again: its diagram says so, once the
  // page shows it.
  mscview::handleEditorMessage(viewer, kSimulator, 3003, "");
  mscview::handleEditorMessage(viewer, kSimulator, 3160, "");
  EXPECT_FALSE(viewer.nextEvent(&cursor, &event, 10));
  viewer.show(1);
  ASSERT_TRUE(viewer.nextEvent(&cursor, &event, 1000));
  EXPECT_NE(event.find("the simulator has ended; its MSC log runs already"), std::string::npos) << event.substr(0, 300);
}

TEST_F(MscViewEvents, StopWakesAWaitingPage) {
  Cursor cursor = pageCursor();
  bool result = true;
  std::thread page([&] {
    std::string event;
    result = viewer.nextEvent(&cursor, &event, 60000);
  });
  viewer.stop();
  page.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(viewer.stopped());
}

TEST_F(MscViewEvents, ThePageHoldsThePictureTheStatusAndTheCursor) {
  std::string svg, status;
  Cursor cursor;
  viewer.snapshot(&svg, &status, &cursor);
  EXPECT_EQ(status, "SimulatorTrace (diagram 1): 4 statements");
  const std::string page = mscview::pageHtml(svg, "a <b> & \"c\"", cursor);
  EXPECT_NE(page.find("<span id=\"status\">a &lt;b&gt; &amp; &quot;c&quot;</span>"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"view\" data-at=\"" + cursor.text() + "\">\n<svg "), std::string::npos);
  EXPECT_NE(page.find("new EventSource('events?at='"), std::string::npos);
  // The picture in the page: the whole picture's shapes, each in an
  // element of its own.
  std::string whole;
  viewer.svg(1, &whole);
  const svgcheck::Picture inPage = svgcheck::parse(svg), alone = svgcheck::parse(whole);
  ASSERT_TRUE(inPage.ok) << inPage.error;
  ASSERT_TRUE(alone.ok) << alone.error;
  EXPECT_EQ(inPage.width, alone.width);
  EXPECT_EQ(inPage.height, alone.height);
  EXPECT_NE(svg.find("<g id=\"lifelines\"><g id=\"s"), std::string::npos);
}

TEST(MscViewDiagrams, TheOldestIsForgottenBeyondTheLimit) {
  Viewer viewer;
  for (std::size_t i = 0; i <= Viewer::kMaxDiagrams; ++i) viewer.create(kSimulator, "D");
  std::string text;
  EXPECT_FALSE(viewer.mpr(1, &text));
  EXPECT_TRUE(viewer.mpr(2, &text));
  EXPECT_TRUE(viewer.mpr(static_cast<int>(Viewer::kMaxDiagrams) + 1, &text));
  EXPECT_EQ(viewer.insert(1, "a : instancehead;"), 0);
  // The page's diagram was the first: the page goes on with the newest.
  EXPECT_EQ(viewer.current(), static_cast<int>(Viewer::kMaxDiagrams) + 1);
}

TEST(MscViewCursor, ReadsOnlyItsOwnForm) {
  struct Case {
    const char *text;
    bool ok;
  };
  const Case cases[] = {{"1.2.3", true}, {"0.-1.-1", true}, {"", false},       {"1.2", false},
                        {"1.2.3x", false}, {"a.b.c", false}, {"1.2.3.4", false}, {"1.2.3 ", false}};
  for (const Case &c : cases) {
    Cursor cursor{7, 8, 9};
    EXPECT_EQ(cursor.parse(c.text), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(cursor.text(), c.text);
    else EXPECT_EQ(cursor.text(), "7.8.9");
  }
}

TEST(MscViewJson, EscapesWhatAStringCannotHold) {
  EXPECT_EQ(jsonOf("a\"b\\c\nd\te\x01 \xc3\xa9"), "\"a\\\"b\\\\c\\nd\\u0009e\\u0001 \xc3\xa9\"");
}

}  // namespace
