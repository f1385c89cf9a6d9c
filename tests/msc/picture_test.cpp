// The SVG picture of charts, checked by structure after parsing it as XML:
// one lifeline per instance head in order of appearance, one arrow per
// message from the sender's lifeline to the receiver's with its label, the
// lost, found, timer, create, stop, condition and action symbols, nothing
// outside the view box; the golden charts in the log's form, a generated
// chart of 1,000 events over 30 instances, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpr_generate.h"
#include "charts/chart.h"
#include "charts/mpr_reader.h"
#include "charts/svg.h"
#include "svg_check.h"

namespace {

using svgcheck::Node;
using svgcheck::Picture;

struct Rendered {
  std::string svg;
  std::vector<std::pair<int, std::string>> errors;
  Picture picture;
};

Rendered render(const std::string &text, std::size_t piece = 0) {
  Rendered r;
  msc::Chart chart([&](int line, const std::string &m) { r.errors.emplace_back(line, m); });
  msc::Reader reader([&](msc::Statement &&s) { chart.add(s); },
                     [&](int line, const std::string &m) { chart.report(line, m); });
  if (piece == 0) {
    reader.feed(text);
  } else {
    for (std::size_t i = 0; i < text.size(); i += piece) reader.feed(std::string_view(text).substr(i, piece));
  }
  reader.flush();
  msc::writeSvg(chart, &r.svg);
  r.picture = svgcheck::parse(r.svg);
  return r;
}

std::string readFile(const std::string &name) {
  std::ifstream in(std::string(MSC_CHARTS) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool near(double a, double b) { return std::abs(a - b) < 0.11; }

// Checks that hold for every picture; returns the lifeline x of each
// instance by name.
std::map<std::string, double> checkStructure(const Picture &p) {
  std::map<std::string, double> lifelineX;
  EXPECT_TRUE(p.ok) << p.error;
  for (const std::string &outside : p.outsideViewBox()) ADD_FAILURE() << outside;
  // One lifeline per head, under the middle of its box; heads left to right
  // in order of appearance.
  const auto heads = p.withClass("head");
  const auto lifelines = p.withClass("lifeline");
  EXPECT_EQ(heads.size(), lifelines.size());
  double lastX = -1;
  for (const Node *head : heads) {
    const std::string name = head->attr("data-instance");
    const Node *box = head->child("rect");
    if (!box) {
      ADD_FAILURE() << "head without box " << name;
      continue;
    }
    const double x = box->num("x") + box->num("width") / 2;
    EXPECT_GT(x, lastX) << name;
    lastX = x;
    // The name is shown whole, or cut with the full name as tooltip.
    const Node *shown = head->child("text");
    if (!shown) {
      ADD_FAILURE() << "head without name " << name;
      continue;
    }
    const std::size_t cut = shown->text.rfind("\u2026");
    if (cut == std::string::npos) {
      EXPECT_EQ(shown->text, name);
    } else {
      const Node *title = head->child("title");
      EXPECT_TRUE(title && title->text.substr(0, cut) == shown->text.substr(0, cut)) << name;
      EXPECT_EQ(name.substr(0, cut), shown->text.substr(0, cut));
    }
    int found = 0;
    for (const Node *l : lifelines) {
      if (l->attr("data-instance") != name) continue;
      ++found;
      EXPECT_TRUE(near(l->num("x1"), x) && near(l->num("x2"), x)) << name;
      EXPECT_TRUE(near(l->num("y1"), box->num("y") + box->num("height"))) << name;
      EXPECT_GT(l->num("y2"), l->num("y1")) << name;
    }
    EXPECT_EQ(found, 1) << name;
    lifelineX[name] = x;
  }
  // Every message: an arrow from the sender's lifeline to the receiver's (or
  // to the lost symbol, or from the found symbol), and a label naming it; a
  // label that had to be cut carries the full text as its tooltip.
  for (const Node *m : p.withClass("msg")) {
    const Node *arrow = m->childWithClass("arrow");
    if (!arrow) {
      ADD_FAILURE() << "message without arrow";
      continue;
    }
    const auto pts = svgcheck::points(*arrow);
    EXPECT_GE(pts.size(), 2u);
    if (pts.size() < 2) continue;
    const std::string from = m->attr("data-from"), to = m->attr("data-to");
    if (!from.empty()) {
      EXPECT_TRUE(lifelineX.count(from)) << from;
      EXPECT_TRUE(near(pts.front().x, lifelineX[from])) << "message from " << from;
    } else {
      EXPECT_TRUE(m->hasClass("found"));
      EXPECT_NE(m->childWithClass("found-symbol"), nullptr);
    }
    if (m->hasClass("lost")) {
      EXPECT_NE(m->childWithClass("lost-symbol"), nullptr);
    } else {
      EXPECT_TRUE(lifelineX.count(to)) << to;
      EXPECT_TRUE(near(pts.back().x, lifelineX[to])) << "message to " << to;
      EXPECT_NE(m->childWithClass("arrowhead"), nullptr);
    }
    std::string label = m->attr("data-signal");
    if (!m->attr("data-number").empty()) label += "," + m->attr("data-number");
    const std::string text = m->texts();
    const Node *title = m->child("title");
    if (text.size() >= 3 && text.substr(text.size() - 3) == "\u2026") {
      EXPECT_TRUE(title && title->text.substr(0, label.size()) == label &&
                  title->text.substr(0, text.size() - 3) == text.substr(0, text.size() - 3))
          << text;
    } else {
      EXPECT_EQ(text.substr(0, label.size()), label);
      EXPECT_EQ(title, nullptr);
    }
  }
  return lifelineX;
}

struct Message {
  const char *signal, *number, *from, *to;
  bool lost;
};

struct Golden {
  const char *file;
  std::vector<const char *> heads;
  std::vector<Message> messages;
  int sets, resets, timeouts, lostTimeouts, timerLines, creates, stops, conditions, actions, notes, ends, times;
};

const Golden kGolden[] = {
    {"digest.mpr",
     {"env_0", "digest_request_1_1"},
     {{"Auth_param", "1", "env_0", "digest_request_1_1", false}, {"Digest", "2", "digest_request_1_1", "env_0", false}},
     0, 0, 0, 0, 0, 0, 0, 2, 3, 1, 2, 1},
    {"timers.mpr",
     {"ping_1_1", "pong_1_2"},
     {{"Ping", "2", "ping_1_1", "pong_1_2", false}, {"Pong", "3", "pong_1_2", "ping_1_1", false}},
     4, 2, 2, 1, 4, 0, 1, 3, 0, 1, 1, 4},
    {"create_lost.mpr",
     {"env_0", "blk_1", "main_1_2", "worker_1_3", "Void_4"},
     {{"Go", "1", "main_1_2", "blk_1", false},
      {"Job", "2", "main_1_2", "worker_1_3", false},
      {"Done", "3", "worker_1_3", "main_1_2", false},
      {"Extra", "4", "worker_1_3", "main_1_2", true},
      {"Late", "5", "main_1_2", "", true},
      {"Log", "6", "main_1_2", "Void_4", false},
      {"Noise", "7", "env_0", "main_1_2", true}},
     0, 0, 0, 0, 0, 1, 2, 0, 1, 1, 3, 3},
};

int countTimers(const Picture &p, const char *kind, bool lostOnly = false) {
  int n = 0;
  for (const Node *t : p.withClass("timer"))
    if (t->hasClass(kind) && (!lostOnly || t->hasClass("lost"))) ++n;
  return n;
}

TEST(MscPicture, GoldenChartsOfTheLog) {
  for (const Golden &g : kGolden) {
    SCOPED_TRACE(g.file);
    const Rendered r = render(readFile(g.file));
    EXPECT_TRUE(r.errors.empty()) << r.errors[0].first << ": " << r.errors[0].second;
    const Picture &p = r.picture;
    auto lifelineX = checkStructure(p);
    const auto heads = p.withClass("head");
    ASSERT_EQ(heads.size(), g.heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(heads[i]->attr("data-instance"), g.heads[i]);
    const auto msgs = p.withClass("msg");
    ASSERT_EQ(msgs.size(), g.messages.size());
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const Message &m = g.messages[i];
      EXPECT_EQ(msgs[i]->attr("data-signal"), m.signal);
      EXPECT_EQ(msgs[i]->attr("data-number"), m.number);
      EXPECT_EQ(msgs[i]->attr("data-from"), m.from);
      EXPECT_EQ(msgs[i]->attr("data-to"), m.to);
      EXPECT_EQ(msgs[i]->hasClass("lost"), m.lost) << m.signal;
      EXPECT_FALSE(msgs[i]->hasClass("pending")) << m.signal;
    }
    EXPECT_EQ(countTimers(p, "set"), g.sets);
    EXPECT_EQ(countTimers(p, "reset"), g.resets);
    EXPECT_EQ(countTimers(p, "timeout"), g.timeouts);
    EXPECT_EQ(countTimers(p, "timeout", true), g.lostTimeouts);
    EXPECT_EQ(p.withClass("timer-line").size(), static_cast<std::size_t>(g.timerLines));
    EXPECT_EQ(p.withClass("create").size(), static_cast<std::size_t>(g.creates));
    EXPECT_EQ(p.withClass("stop").size(), static_cast<std::size_t>(g.stops));
    EXPECT_EQ(p.withClass("condition").size(), static_cast<std::size_t>(g.conditions));
    EXPECT_EQ(p.withClass("action").size(), static_cast<std::size_t>(g.actions));
    EXPECT_EQ(p.withClass("note").size(), static_cast<std::size_t>(g.notes));
    EXPECT_EQ(p.withClass("end").size(), static_cast<std::size_t>(g.ends));
    EXPECT_EQ(p.withClass("time").size(), static_cast<std::size_t>(g.times));
    EXPECT_TRUE(p.withClass("error").empty());
  }
}

// No text lies on another, and no arrow crosses a text of another shape: the
// digest model answering two Auth_param signals sent at once (the second is
// on its way while the first is answered, at symbol level 2), the other
// charts, and a generated one. The whole label of each Auth_param is shown:
// the picture grows to hold it.
TEST(MscPicture, NoTextLiesOnAnotherTextOrAForeignArrow) {
  mscgen::Counts counts;
  const std::pair<const char *, std::string> charts[] = {
      {"digest_two.mpr", readFile("digest_two.mpr")},
      {"digest.mpr", readFile("digest.mpr")},
      {"timers.mpr", readFile("timers.mpr")},
      {"create_lost.mpr", readFile("create_lost.mpr")},
      {"generated", mscgen::generateChart(300, 12, 7, &counts)},
  };
  for (const auto &[name, text] : charts) {
    SCOPED_TRACE(name);
    const Rendered r = render(text);
    checkStructure(r.picture);
    const std::vector<std::string> crowding = r.picture.crowding();
    EXPECT_TRUE(crowding.empty()) << crowding.size() << " places, the first: " << crowding.front();
  }
  const Rendered two = render(readFile("digest_two.mpr"));
  std::vector<std::string> labels;
  for (const Node *m : two.picture.withClass("msg"))
    if (m->attr("data-signal") == "Auth_param") labels.push_back(m->texts());
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Auth_param,1 ('alice', 'example.org', 'secret', 'REGISTER', 'example.com', 'nonce-4f2c1a9e')",
                        "Auth_param,2 ('bob', 'example.org', 'hunter2', 'INVITE', 'example.com', 'nonce-77aa01')"}));
}

TEST(MscPicture, SymbolsSitOnTheirLifelines) {
  const Rendered r = render(readFile("create_lost.mpr"));
  auto x = checkStructure(r.picture);
  // The create arrow: dashed, from the creator to the box of the new head,
  // with the actual parameters.
  const Node *create = r.picture.withClass("create").at(0);
  EXPECT_EQ(create->attr("data-from"), "main_1_2");
  EXPECT_EQ(create->attr("data-to"), "worker_1_3");
  EXPECT_EQ(create->texts(), "(7, 'job')");
  const auto pts = svgcheck::points(*create->childWithClass("arrow"));
  const Node *box = r.picture.withClass("head").at(3)->child("rect");
  EXPECT_TRUE(near(pts.front().x, x["main_1_2"]));
  EXPECT_TRUE(near(pts.back().x, box->num("x")));
  EXPECT_GT(pts.back().y, box->num("y"));
  EXPECT_LT(pts.back().y, box->num("y") + box->num("height"));
  // Stops are crosses at the end of their lifelines.
  for (const Node *stop : r.picture.withClass("stop")) {
    const std::string name = stop->attr("data-instance");
    const Node *cross = stop->child("line");
    EXPECT_TRUE(near((cross->num("x1") + cross->num("x2")) / 2, x[name])) << name;
    for (const Node *l : r.picture.withClass("lifeline"))
      if (l->attr("data-instance") == name) {
        EXPECT_TRUE(near((cross->num("y1") + cross->num("y2")) / 2, l->num("y2"))) << name;
      }
  }
  // The discarded input ends in the lost symbol just before the receiver.
  const Node *noise = r.picture.withClass("msg").at(6);
  const Node *symbol = noise->childWithClass("lost-symbol");
  ASSERT_NE(symbol, nullptr);
  EXPECT_LT(symbol->num("cx"), x["main_1_2"]);
  EXPECT_GT(symbol->num("cx"), x["main_1_2"] - 12);
  // The chart's text statement is a note with its three lines.
  EXPECT_EQ(r.picture.withClass("note").at(0)->texts(), "Simulation trace\ngenerated by\nZOD Ivuvavare 4.5");
}

TEST(MscPicture, ReadInPiecesGivesTheSamePicture) {
  const std::string text = readFile("create_lost.mpr") + readFile("timers.mpr");
  const Rendered whole = render(text);
  for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(render(text, piece).svg, whole.svg);
  }
}

TEST(MscPicture, EachStatementAddsShapesAndChangesFewWithNewVersions) {
  // What a live viewer relies on: after each statement, a shape drawn before
  // is unchanged unless its version is new, and the only shapes a statement
  // changes are the message its input completes and lifelines ended by a
  // stop or endmsc (lifelines that go on are drawn to the chart's end).
  for (const std::string &text : {readFile("create_lost.mpr"), mscgen::generateChart(200, 6, 3)}) {
    msc::Chart chart;
    std::vector<std::string> drawn;
    int statements = 0, changedMessages = 0;
    msc::Reader reader(
        [&](msc::Statement &&s) {
          const int before = chart.version();
          chart.add(s);
          ++statements;
          EXPECT_GT(chart.version(), before);
          const auto &shapes = chart.shapes();
          for (std::size_t i = 0; i < shapes.size(); ++i) {
            const msc::Shape &shape = shapes[i];
            std::string now;
            msc::writeShape(chart, shape, &now);
            if (i >= drawn.size()) {
              EXPECT_GT(shape.version, before) << now;
              drawn.push_back(now);
              continue;
            }
            if (shape.kind == msc::ShapeKind::Lifeline) continue;
            if (shape.version <= before) {
              EXPECT_EQ(now, drawn[i]) << "line " << s.line;
            } else {
              EXPECT_TRUE(shape.kind == msc::ShapeKind::Message && s.kind == msc::StatementKind::In) << now;
              ++changedMessages;
            }
            drawn[i] = now;
          }
        },
        [&](int line, const std::string &m) { ADD_FAILURE() << line << ": " << m; });
    reader.feed(text);
    reader.flush();
    EXPECT_GT(statements, 20);
    EXPECT_GT(changedMessages, 4);
  }
}

TEST(MscPicture, ThousandEventsOverThirtyInstancesStayReadable) {
  mscgen::Counts c;
  const std::string text = mscgen::generateChart(1000, 30, 7, &c);
  const Rendered r = render(text);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0].first << ": " << r.errors[0].second;
  const Picture &p = r.picture;
  checkStructure(p);
  EXPECT_EQ(p.withClass("head").size(), static_cast<std::size_t>(c.heads));
  EXPECT_GE(c.heads, 31);
  const auto msgs = p.withClass("msg");
  EXPECT_EQ(msgs.size(), static_cast<std::size_t>(c.outs));
  int lost = 0, cut = 0;
  for (const Node *m : msgs) {
    lost += m->hasClass("lost");
    EXPECT_FALSE(m->hasClass("pending"));
    const Node *title = m->child("title");
    if (title && title->text.find(std::string(300, 'x')) != std::string::npos) ++cut;
  }
  EXPECT_EQ(lost, c.lost);
  EXPECT_GT(cut, 0) << "long parameters are cut, with the full text as tooltip";
  EXPECT_EQ(countTimers(p, "set"), c.sets);
  EXPECT_EQ(countTimers(p, "reset"), c.resets);
  EXPECT_EQ(countTimers(p, "timeout"), c.timeouts);
  EXPECT_EQ(p.withClass("create").size(), static_cast<std::size_t>(c.creates));
  EXPECT_EQ(p.withClass("condition").size(), static_cast<std::size_t>(c.conditions));
  EXPECT_EQ(p.withClass("action").size(), static_cast<std::size_t>(c.actions));
  // The chart grows downward: one row per event, none squeezed.
  EXPECT_GT(p.height, 1000 * 28.0);
  EXPECT_LT(p.width, 32 * 270.0);
}

struct BadInput {
  const char *what;
  std::string text;
  int line;             // the line named by the first problem
  const char *message;  // part of its message
  std::size_t messages; // arrows still drawn
};

TEST(MscPicture, BadInputGivesAMessageAndAPicture) {
  const std::string big(1 << 20, 'q');
  const BadInput cases[] = {
      {"truncated statement", readFile("bad_truncated.mpr"), 13, "statement not ended", 1},
      {"unknown keyword", readFile("bad_keyword.mpr"), 6, "unknown keyword 'send'", 1},
      {"instance used before its head", readFile("bad_before_head.mpr"), 5,
       "instance 'worker_1_3' used before its instance head", 1},
      {"a megabyte of text on one line", "a : instancehead;\n" + big + "\na : out S,1  to a;\na : in S,1 from a;\n", 2,
       "':' expected after the instance name 'qqqq", 1},
      {"a megabyte of parameters", "a : instancehead;\nb : instancehead;\na : out S,1 ('" + big +
       "') to b;\nb : in S,1('" + big + "') from a;\n", 0, "", 1},
      {"a megabyte of name", big + " : instancehead;\n" + big + " : out S,1  to " + big + ";\n" + big + " : in S,1 from " +
       big + ";\n", 0, "", 1},
      {"statement after the end", "a : instancehead;\nendmsc;\na : stop;\n", 3, "statement after endmsc: stop", 0},
      {"second head", "a : instancehead;\na : instancehead;\n", 2, "instance 'a' has a second instance head", 0},
      {"bytes that are no text", std::string("a : instancehead;\na : action '\xff\xfe\x01\x7f';\n"), 0, "", 0},
  };
  for (const BadInput &c : cases) {
    SCOPED_TRACE(c.what);
    const Rendered r = render(c.text);
    if (c.line == 0) {
      EXPECT_TRUE(r.errors.empty());
    } else {
      ASSERT_FALSE(r.errors.empty());
      EXPECT_EQ(r.errors[0].first, c.line);
      EXPECT_NE(r.errors[0].second.find(c.message), std::string::npos) << r.errors[0].second;
      EXPECT_LT(r.errors[0].second.size(), 200u);
      // The problem is marked in the picture with its line.
      const auto marks = r.picture.withClass("error");
      ASSERT_FALSE(marks.empty());
      EXPECT_EQ(marks[0]->attr("data-line"), std::to_string(c.line));
    }
    checkStructure(r.picture);
    EXPECT_EQ(r.picture.withClass("msg").size(), c.messages);
    EXPECT_LT(r.svg.size(), std::size_t{300} << 10) << "texts and names are cut in the picture";
  }
  // The instance used before its head is drawn all the same, marked.
  const Rendered r = render(readFile("bad_before_head.mpr"));
  const auto heads = r.picture.withClass("head");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[1]->hasClass("implicit"));
  EXPECT_EQ(r.picture.withClass("msg").at(0)->attr("data-to"), "worker_1_3");
}

TEST(MscPicture, ErrorRowsAreBounded) {
  std::string text = "a : instancehead;\n";
  for (int i = 0; i < 1000; ++i) text += "a : bogus;\n";
  const Rendered r = render(text);
  EXPECT_EQ(r.errors.size(), 1000u);
  EXPECT_EQ(r.picture.withClass("error").size(), static_cast<std::size_t>(msc::Chart::kMaxErrorRows + 1));
  checkStructure(r.picture);
}

}  // namespace
