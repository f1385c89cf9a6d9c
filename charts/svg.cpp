/*
 * Appends a laid-out chart to a string as SVG text. writeSvg writes the opening and then sends the
 * shapes through writeShape, which picks a writer by kind. Most writers share one frame: open
 * starts a group tag and leaves it unfinished, attr adds data attributes, close ends the tag, and
 * then come the drawing, the labels and the closing tag. Attributes must therefore be written
 * between open and close. Positions come from the chart; only symbol details such as arrow heads
 * are computed here.
 */
#include "charts/svg.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace msc {

namespace {

// Names in data attributes are cut to this many bytes (a name of a megabyte
// would otherwise be repeated in every element that refers to it).
constexpr std::size_t kMaxAttribute = 1024;

// The selectors must match the class names that the writers below emit, including the words that
// open adds, such as "pending". The white stroke painted behind each text keeps it readable where
// it crosses a line.
const char kStyle[] =
    "<style>"
    "text{font-family:monospace;font-size:12px;fill:#111;paint-order:stroke;stroke:#fff;stroke-width:3px;"
    "stroke-linejoin:round}"
    ".title text{font-size:12px}"
    "rect,polygon{stroke:#223;stroke-width:1}"
    ".background{fill:#fff;stroke:none}"
    ".head rect{fill:#eef2fa}"
    ".head.implicit rect{fill:#fff0f0;stroke-dasharray:4 3}"
    ".lifeline{stroke:#667}"
    ".arrow{fill:none;stroke:#124;stroke-width:1.2}"
    ".arrowhead{fill:#124;stroke:none}"
    ".pending .arrow{stroke-dasharray:3 3}"
    ".lost-symbol{fill:#000;stroke:none}"
    ".found-symbol{fill:#fff;stroke:#124}"
    ".create .arrow{stroke-dasharray:6 4}"
    ".timer line,.timer-line{stroke:#124}"
    ".hourglass{fill:#fff;stroke:#124}"
    ".stop line{stroke:#000;stroke-width:2}"
    ".condition polygon{fill:#fdf6e3}"
    ".action rect{fill:#fff}"
    ".note polygon{fill:#fffde7}"
    ".time{fill:#555}"
    ".error text{fill:#b00000}"
    ".end{fill:#223}"
    "</style>\n";

// Rounds to a tenth and drops a zero decimal to keep the picture short: 12.04 becomes "12" and
// 12.26 becomes "12.3".
void num(std::string *out, double v) {
  char buf[32];
  const double r = std::round(v * 10) / 10;
  if (r == std::floor(r)) {
    std::snprintf(buf, sizeof buf, "%.0f", r);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", r);
  }
  *out += buf;
}

void attr(std::string *out, const char *name, double v) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  num(out, v);
  *out += '"';
}

void attr(std::string *out, const char *name, std::string_view v) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  if (v.size() > kMaxAttribute) {
    // Steps back while the first byte left out is a UTF-8 continuation byte, so that no character
    // is split. If a two-byte character occupies bytes 1023 and 1024, n drops to 1023 and the
    // whole character goes.
    std::size_t n = kMaxAttribute;
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    v = v.substr(0, n);
  }
  // Escaping comes after the cut, so an entity such as &amp; is never cut in half; the written
  // value may thus be longer than the limit.
  appendEscaped(out, cleanText(v));
  *out += '"';
}

void points(std::string *out, const std::vector<Point> &pts) {
  *out += " points=\"";
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) *out += ' ';
    num(out, pts[i].x);
    *out += ',';
    num(out, pts[i].y);
  }
  *out += '"';
}

// The start of an empty or open element: its tag, its class (may be null)
// and the instance it belongs to (may be null).
void startElement(std::string *out, const char *tag, const char *cls, const std::string *instance = nullptr) {
  *out += '<';
  *out += tag;
  if (cls) {
    *out += " class=\"";
    *out += cls;
    *out += '"';
  }
  // The tag is still open at this point: the caller adds its own attributes and then ends it.
  if (instance) attr(out, "data-instance", *instance);
}

void line(std::string *out, const char *cls, Point a, Point b, const std::string *instance = nullptr) {
  startElement(out, "line", cls, instance);
  attr(out, "x1", a.x);
  attr(out, "y1", a.y);
  attr(out, "x2", b.x);
  attr(out, "y2", b.y);
  *out += "/>";
}

void rect(std::string *out, const char *cls, double x, double y, double w, double h,
          const std::string *instance = nullptr) {
  startElement(out, "rect", cls, instance);
  attr(out, "x", x);
  attr(out, "y", y);
  attr(out, "width", w);
  attr(out, "height", h);
  *out += "/>";
}

void polygon(std::string *out, const char *cls, const std::vector<Point> &pts) {
  startElement(out, "polygon", cls);
  points(out, pts);
  *out += "/>";
}

// Two crossing lines centred on c, `half` from the centre each way.
void cross(std::string *out, Point c, double half) {
  line(out, nullptr, {c.x - half, c.y - half}, {c.x + half, c.y + half});
  line(out, nullptr, {c.x - half, c.y + half}, {c.x + half, c.y - half});
}

void circle(std::string *out, const char *cls, Point c, double r) {
  startElement(out, "circle", cls);
  attr(out, "cx", c.x);
  attr(out, "cy", c.y);
  attr(out, "r", r);
  *out += "/>";
}

// Arrow head with its tip at b, pointing from a to b.
void arrowhead(std::string *out, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction, and the division below would not give a usable number,
  // so no head is drawn.
  if (len <= 0) return;
  const double ux = dx / len, uy = dy / len;
  const Point base{b.x - ux * 9, b.y - uy * 9};
  // The base lies 9 units behind the tip, with a corner 4 units to each side along the
  // perpendicular (-uy, ux). For an arrow from (0,0) to (100,0) the base is (91,0) and the corners
  // are (91,4) and (91,-4).
  polygon(out, "arrowhead", {b, {base.x - uy * 4, base.y + ux * 4}, {base.x + uy * 4, base.y - ux * 4}});
}

void hourglass(std::string *out, Point c) {
  // The order top left, top right, bottom left, bottom right makes two edges cross in the middle,
  // which gives two triangles; going round the corners would give a plain box.
  polygon(out, "hourglass", {{c.x - 5, c.y - 6}, {c.x + 5, c.y - 6}, {c.x - 5, c.y + 6}, {c.x + 5, c.y + 6}});
}

void labels(std::string *out, const Shape &s) {
  for (const Label &l : s.labels) {
    if (l.text.empty()) continue;
    *out += "<text";
    attr(out, "x", l.x);
    attr(out, "y", l.y);
    // The start anchor is SVG's default and needs no attribute.
    if (l.anchor == Anchor::Middle) *out += " text-anchor=\"middle\"";
    if (l.anchor == Anchor::End) *out += " text-anchor=\"end\"";
    if (l.bold) *out += " font-weight=\"bold\"";
    *out += '>';
    appendEscaped(out, l.text);
    *out += "</text>";
  }
}

void open(std::string *out, const Shape &s, const char *cls) {
  *out += "<g class=\"";
  *out += cls;
  if (s.lost) *out += " lost";
  if (s.found) *out += " found";
  if (s.pending) *out += " pending";
  *out += '"';
}

// Ends only the start tag; the caller still has to write the group's end. The title goes in as the
// first child, where browsers look for a tooltip.
void close(std::string *out, const Shape &s) {
  *out += '>';
  if (!s.title.empty()) {
    *out += "<title>";
    appendEscaped(out, s.title);
    *out += "</title>";
  }
}

// The index must be valid: a negative one would turn into a huge position in the cast. writeArrow
// tests for that before it calls.
const std::string &nameOf(const Chart &chart, int i) { return chart.instances()[static_cast<std::size_t>(i)].name; }

}  // namespace

// Works byte by byte, which leaves multi-byte UTF-8 characters whole. The single quote is not
// escaped, so attribute values must stand in double quotes, as they do throughout this code.
void appendEscaped(std::string *out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
}

namespace {

// A group that holds only its labels: a title, a time, an error.
void writeLabelled(std::string *out, const Shape &s) {
  open(out, s, s.kind == ShapeKind::Title ? "title" : s.kind == ShapeKind::Time ? "time" : "error");
  if (s.kind == ShapeKind::Error) attr(out, "data-line", static_cast<double>(s.line));
  close(out, s);
  labels(out, s);
  *out += "</g>";
}

// An instance head or an action: a box with its labels.
void writeBox(const Chart &chart, std::string *out, const Shape &s) {
  // The order of the tests matters: a dashed head is marked implicit even when its status is
  // "DYNAMIC".
  open(out, s,
       s.kind == ShapeKind::Action ? "action"
       : s.dashed                  ? "head implicit"
       : s.status == "DYNAMIC"     ? "head dynamic"
                                   : "head");
  attr(out, "data-instance", nameOf(chart, s.instance));
  close(out, s);
  rect(out, nullptr, s.x, s.y, s.w, s.h);
  labels(out, s);
  *out += "</g>";
}

void writeLifeline(const Chart &chart, std::string *out, const Shape &s) {
  const Point top = s.pts[0];
  // A lifeline with one point is still open and reaches to the chart's present end, so the same
  // shape gives different markup as the chart grows.
  const Point bottom = s.pts.size() > 1 ? s.pts[1] : Point{top.x, chart.lifelineEnd()};
  line(out, "lifeline", top, bottom, &nameOf(chart, s.instance));
}

// A message or a create line: the arrow, the lost or found symbol, labels.
void writeArrow(const Chart &chart, std::string *out, const Shape &s) {
  open(out, s, s.kind == ShapeKind::Message ? "msg" : "create");
  // A negative index means that this end has no instance, and its attribute is left out.
  if (s.instance >= 0) attr(out, "data-from", nameOf(chart, s.instance));
  if (s.peer >= 0) attr(out, "data-to", nameOf(chart, s.peer));
  if (s.kind == ShapeKind::Message) {
    attr(out, "data-signal", s.signal);
    if (!s.number.empty()) attr(out, "data-number", s.number);
  }
  close(out, s);
  *out += "<polyline class=\"arrow\"";
  points(out, s.pts);
  *out += "/>";
  // Needs at least two points. The head follows the last segment, so a bent arrow points the way
  // its final leg runs.
  const Point a = s.pts[s.pts.size() - 2], b = s.pts.back();
  arrowhead(out, a, b);
  if (s.lost) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Moves the centre one radius past the tip, so the circle just touches it: an arrow going
    // right to (100,40) gets its centre at (105,40). Without a direction the centre is the tip
    // itself.
    const Point c = len > 0 ? Point{b.x + dx / len * 5, b.y + dy / len * 5} : b;
    circle(out, "lost-symbol", c, 5);
  }
  if (s.found) circle(out, "found-symbol", s.pts.front(), 5);
  labels(out, s);
  *out += "</g>";
}

// A timer set, time-out or reset: from the lifeline to the timer symbol.
void writeTimer(const Chart &chart, std::string *out, const Shape &s) {
  const char *cls = s.kind == ShapeKind::TimerSet       ? "timer set"
                    : s.kind == ShapeKind::TimerTimeout ? "timer timeout"
                                                        : "timer reset";
  open(out, s, cls);
  attr(out, "data-instance", nameOf(chart, s.instance));
  attr(out, "data-timer", s.signal);
  if (!s.number.empty()) attr(out, "data-number", s.number);
  if (!s.status.empty()) attr(out, "data-status", s.status);
  close(out, s);
  // The first point is on the lifeline, the second is the symbol's centre. Lines join the symbol 5
  // units left of that centre, which presumes that it stands to the right of the lifeline.
  const Point life = s.pts[0], c = s.pts[1];
  if (s.kind == ShapeKind::TimerReset) {
    line(out, nullptr, life, {c.x - 5, c.y});
    cross(out, c, 5);
  } else if (s.kind == ShapeKind::TimerSet) {
    line(out, nullptr, life, {c.x - 5, c.y});
    hourglass(out, c);
  } else {
    hourglass(out, c);
    if (s.lost) {
      // The line stops at the circle's far edge: with the lifeline at x 100, the circle spans 101
      // to 111 and the line ends at 111.
      line(out, nullptr, {c.x - 5, c.y}, {life.x + 11, life.y});
      circle(out, "lost-symbol", {life.x + 6, life.y}, 5);
    } else {
      line(out, nullptr, {c.x - 5, c.y}, life);
      arrowhead(out, {c.x - 5, c.y}, life);
    }
  }
  labels(out, s);
  *out += "</g>";
}

void writeStop(const Chart &chart, std::string *out, const Shape &s) {
  open(out, s, "stop");
  attr(out, "data-instance", nameOf(chart, s.instance));
  close(out, s);
  cross(out, s.pts[0], 8);
  *out += "</g>";
}

// A condition (a hexagon on its instances) or a note (a box with a folded
// corner), with its labels.
void writeOutlined(const Chart &chart, std::string *out, const Shape &s) {
  const double x0 = s.x, x1 = s.x + s.w, y0 = s.y, y1 = s.y + s.h;
  if (s.kind == ShapeKind::Condition) {
    open(out, s, "condition");
    attr(out, "data-instance", nameOf(chart, s.instance));
    close(out, s);
    const double cy = s.y + s.h / 2;
    // The side tips sit at half height and the slanted edges take 10 units at each end. With x 20,
    // y 50, width 100 and height 24 the points are (20,62), (30,50), (110,50), (120,62), (110,74)
    // and (30,74).
    polygon(out, nullptr, {{x0, cy}, {x0 + 10, y0}, {x1 - 10, y0}, {x1, cy}, {x1 - 10, y1}, {x0 + 10, y1}});
  } else {
    open(out, s, "note");
    close(out, s);
    // The top right corner is cut off by 8 units each way.
    polygon(out, nullptr, {{x0, y0}, {x1 - 8, y0}, {x1, y0 + 8}, {x1, y1}, {x0, y1}});
  }
  labels(out, s);
  *out += "</g>";
}

}  // namespace

// There is no default case: a new kind needs its own entry, or only the line end below is written
// for it.
void writeShape(const Chart &chart, const Shape &s, std::string *out) {
  switch (s.kind) {
    case ShapeKind::Title:
    case ShapeKind::Time:
    case ShapeKind::Error:
      writeLabelled(out, s);
      break;
    case ShapeKind::Head:
    case ShapeKind::Action:
      writeBox(chart, out, s);
      break;
    case ShapeKind::Lifeline:
      writeLifeline(chart, out, s);
      break;
    case ShapeKind::Message:
    case ShapeKind::Create:
      writeArrow(chart, out, s);
      break;
    case ShapeKind::TimerSet:
    case ShapeKind::TimerTimeout:
    case ShapeKind::TimerReset:
      writeTimer(chart, out, s);
      break;
    case ShapeKind::TimerLine:
      line(out, "timer-line", s.pts[0], s.pts[1]);
      break;
    case ShapeKind::Stop:
      writeStop(chart, out, s);
      break;
    case ShapeKind::Condition:
    case ShapeKind::Note:
      writeOutlined(chart, out, s);
      break;
    case ShapeKind::End:
      rect(out, "end", s.x, s.y, s.w, s.h, &nameOf(chart, s.instance));
      break;
  }
  *out += '\n';
}

void writeSvgStart(const Chart &chart, std::string *out) {
  // Rounded up so that a fractional size does not clip the last row or column: 640.2 becomes 641.
  // The view box has the same size, so one chart unit is one pixel.
  const double w = std::ceil(chart.width()), h = std::ceil(chart.height());
  *out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  attr(out, "width", w);
  attr(out, "height", h);
  *out += " viewBox=\"0 0 ";
  num(out, w);
  *out += ' ';
  num(out, h);
  *out += "\">\n";
  *out += kStyle;
  rect(out, "background", 0, 0, w, h);
  *out += '\n';
}

// The XML declaration is written here and not in writeSvgStart, whose output the viewer also
// places inside an HTML page. It has to open the document, so out should be empty on entry.
void writeSvg(const Chart &chart, std::string *out) {
  *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  writeSvgStart(chart, out);
  // Lifelines first, so that every symbol is drawn over them.
  for (const Shape &s : chart.shapes())
    if (s.kind == ShapeKind::Lifeline) writeShape(chart, s, out);
  for (const Shape &s : chart.shapes())
    if (s.kind != ShapeKind::Lifeline) writeShape(chart, s, out);
  *out += "</svg>\n";
}

}  // namespace msc
