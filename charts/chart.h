// Layout of a message sequence chart, built statement by statement.
//
// One column per instance head, in order of appearance; one row per
// statement, so the chart grows downward and nothing placed earlier moves:
// a live viewer can draw what each statement adds (and the few shapes it
// changes, see Shape::version) without laying out the chart again.  Every
// text is measured in cells of a monospace font; the chart grows to the right
// to hold it, and only a text longer than kMaxTextRoom is cut, with the full
// text kept as its tooltip, so no text leaves its place or the picture.
//
// A message drawn before its input is read will run, once the input comes,
// from its output's row down to its input's row somewhere between its two
// lifelines.  So that no text of the rows in between lies under it, a text
// placed while messages are on their way keeps out of the x range between
// their lifelines: it moves beside them (to the right when nothing nearer
// fits), and the boxes of actions and conditions with it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "charts/mpr_reader.h"

namespace msc {

// Font metrics the layout assumes (and the SVG writer sets): a monospace
// font of kFontSize pixels whose characters are at most kCharWidth wide.
constexpr double kFontSize = 12;
constexpr double kCharWidth = 7.4;
constexpr double kLineHeight = 15;

struct Point {
  double x = 0, y = 0;
};

enum class Anchor { Start, Middle, End };

struct Label {
  double x = 0, y = 0;  // y is the baseline
  Anchor anchor = Anchor::Start;
  std::string text;     // what is drawn (cut to its room)
  bool bold = false;
};

enum class ShapeKind {
  Title,      // labels
  Head,       // box at (x, y, w, h), labels name and kind
  Lifeline,   // pts[0] top; pts[1] bottom when ended (stop), else open to the chart's end
  Message,    // polyline pts (first: sender side, last: receiver side)
  Create,     // dashed polyline pts to the created instance
  TimerSet,   // pts[0] on the lifeline, pts[1] centre of the timer symbol
  TimerTimeout,
  TimerReset,
  TimerLine,  // pts[0] to pts[1]: from the set to its reset or timeout
  Stop,       // cross centred at pts[0]
  Condition,  // hexagon in (x, y, w, h)
  Action,     // box (x, y, w, h)
  Note,       // text symbol (x, y, w, h)
  Time,       // a label in the time column
  Error,      // a label naming the line of text that could not be read
  End,        // end of an instance at endmsc: bar (x, y, w, h)
};

struct Shape {
  ShapeKind kind = ShapeKind::Title;
  int version = 0;        // the chart's version when the shape last changed
  int instance = -1;      // acting instance (messages: the sender)
  int peer = -1;          // receiver of a message, created instance
  bool lost = false;      // message or timeout ending in the lost symbol
  bool found = false;     // message starting at the found symbol
  bool pending = false;   // message whose input has not been read (yet)
  bool dashed = false;
  int line = 0;           // line of the statement
  std::vector<Point> pts;
  double x = 0, y = 0, w = 0, h = 0;
  std::vector<Label> labels;
  std::string title;      // the full text when a label was cut, else ""
  std::string signal;     // signal or timer name
  std::string number;     // its number
  std::string status;     // #QDRSTATUS of the statement
};

struct Instance {
  std::string name;
  std::string kind;       // "Process p", "Block b", "" (environment, void, channels)
  double x = 0;           // centre of the lifeline
  double width = 0;       // of the column
  int head = -1;          // shape of the head
  int lifeline = -1;      // shape of the lifeline
  int headRow = -1;       // row of a head that appeared after the chart began (-1: at the top)
  int events = 0;         // events drawn on the instance
  bool stopped = false;
  bool implicit = false;  // drawn without an instance head (reported)
};

class Chart {
 public:
  // Receives every problem the chart finds, with its line.
  using ErrorSink = std::function<void(int, const std::string &)>;

  // Picture limits: rows of reported errors drawn, lines of one text box,
  // characters of a tooltip.
  static constexpr int kMaxErrorRows = 100;
  static constexpr int kMaxBoxLines = 8;
  static constexpr std::size_t kMaxTitle = 65536;

  explicit Chart(ErrorSink errors = nullptr);

  void add(const Statement &s);
  // A problem of the text at a line: reported and drawn as a row.
  void report(int line, const std::string &message);

  const std::vector<Shape> &shapes() const { return shapes_; }
  const std::vector<Instance> &instances() const { return instances_; }
  double width() const { return width_; }
  double height() const { return bottom_ + kBottomMargin; }
  // Where lifelines that did not stop end.
  double lifelineEnd() const { return bottom_ + kBottomMargin / 2; }
  int version() const { return version_; }
  int errorCount() const { return errors_; }

  static constexpr double kTimeColumn = 96;  // width of the time column
  static constexpr double kHeadTop = 36;
  static constexpr double kHeadHeight = 36;
  static constexpr double kBottomMargin = 24;
  static constexpr double kRightMargin = 150;
  // Room of one line of text at the most (about 160 characters).
  static constexpr double kMaxTextRoom = 1200;

 private:
  struct Row {
    int index = 0;
    double top = 0, h = 0;
    double event() const { return top + h - 10; }  // y of arrows and symbols
  };

  Row newRow(double h, const Statement *s);
  int addShape(Shape &&shape);
  void touch(int shape);
  int instanceFor(const std::string &name, int line);
  int declare(const std::string &name, const std::string &kind, int line, bool implicit);
  void extend(double x);
  Label fit(double x, double y, Anchor anchor, std::string_view text, double room, std::string *title,
            bool bold = false) const;
  std::vector<Label> fitLines(double x, double y, Anchor anchor, std::string_view text, double room,
                              std::string *title) const;
  // The left edge nearest `left` at which a text or box `w` wide stays out
  // of the x range of every message on its way and right of `minLeft`.
  double clearOfPending(double left, double w, double minLeft = kTimeColumn + 4) const;
  // A label of one line at the x nearest its wanted place (`x` with
  // `anchor`) that is clear of messages on their way; the chart grows to
  // hold it.
  Label place(double x, double y, Anchor anchor, std::string_view text, std::string *title,
              double minLeft = kTimeColumn + 4);

  Shape message(const Statement &s, int from, int to) const;
  void labelArrow(Shape *m, Point start, double xEnd, std::string_view label);
  void loop(Shape *m, double x, double y1, double y2, std::string_view label);
  void out(const Statement &s);
  void in(const Statement &s);
  void create(const Statement &s);
  void timer(const Statement &s);
  void box(const Statement &s, ShapeKind kind, std::string_view text);
  void stop(const Statement &s);
  void note(const Statement &s);
  void endChart(const Statement &s);

  ErrorSink sink_;
  std::vector<Shape> shapes_;
  std::vector<Instance> instances_;
  std::unordered_map<std::string, int> byName_;
  // Messages waiting for their input, and timers waiting for their reset or
  // timeout, by key; each key holds the shapes in order of output or set.
  std::unordered_map<std::string, std::deque<int>> pendingMessages_;
  std::unordered_map<std::string, std::deque<int>> pendingTimers_;
  std::string lastTime_;
  double width_ = 0;
  double bottom_ = 0;
  double columnsRight_ = kTimeColumn;
  int rows_ = 0;
  bool eventsBegun_ = false;
  bool ended_ = false;
  int title_ = -1;
  int version_ = 0;
  int errors_ = 0;
};

// Text made safe for the picture: valid UTF-8 without control characters.
std::string cleanText(std::string_view text);
// Number of characters (code points) of a clean text.
std::size_t textCells(std::string_view text);

}  // namespace msc
