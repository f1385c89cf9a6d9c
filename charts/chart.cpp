/*
 * Turns MSC statements, handed in one at a time, into a list of positioned shapes. Chart::add
 * dispatches on the statement kind; a handler finds or declares its instances, usually takes a new
 * row at the bottom, then builds a shape and appends it. Later statements reach back to earlier
 * shapes by index, so shapes_ is never reordered or shortened: an input bends the arrow of its
 * output, a stop closes its lifeline. Outputs and set timers wait in queues until their
 * counterpart arrives, and texts keep clear of arrows still waiting. Changed shapes carry the
 * current version_.
 */
#include "charts/chart.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace msc {

namespace {

constexpr double kRowHeight = 30;
// Both the starting width, which extend() can only raise, and the room that the chart title is
// fitted into.
constexpr double kMinWidth = 640;
constexpr double kTimerOffset = 20;  // from the lifeline to the timer symbol
constexpr double kSelfLoop = 28;     // width of a message to the sending instance itself
constexpr double kLostGap = 12;      // a lost symbol stops this short of the lifeline
constexpr double kClearance = 6;     // between a text and a message it keeps out of

// Appends c as UTF-8 without checking it; cleanText() passes in only code points it has accepted,
// or U+FFFD. For example 0x2026 takes the three-byte branch and gives E2 80 A6.
void putCodePoint(std::string *out, std::uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The first n characters of a clean text.
std::string_view firstCells(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (n == 0) break;
    --n;
  }
  return text.substr(0, i);
}

// A name for a message: cut when long.
std::string quoted(std::string_view name) {
  std::string text = cleanText(firstCells(name, 40));
  if (name.size() > text.size()) text += "...";
  return "'" + text + "'";
}

// Adds a text that was cut in the drawing to the shape's title, one per line. A text longer than
// kMaxTitle bytes is itself cut, to kMaxTitle / 4 characters: a UTF-8 character has at most 4
// bytes, so the kept part stays within kMaxTitle bytes.
void addTitle(std::string *title, std::string_view full) {
  if (!title->empty()) *title += '\n';
  if (full.size() <= Chart::kMaxTitle) {
    *title += full;
    return;
  }
  const std::string_view kept = firstCells(full, Chart::kMaxTitle / 4);
  *title += kept;
  *title += "\u2026 (" + std::to_string(full.size() - kept.size()) + " more bytes)";
}

// The result has at least one line, even for an empty text, and "a\n" gives "a" and an empty line.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// For example "Ping,3 (1)". The flag hasParams decides, not the text, so an empty parameter list
// still shows as " ()".
std::string messageLabel(const Statement &s) {
  std::string label = s.name;
  if (!s.number.empty()) label += "," + s.number;
  if (s.hasParams) label += " (" + s.params + ")";
  return label;
}

// Timer parameters stand directly after the name and the other parameters at the end, as in
// "T(5),2 (10)".
std::string timerLabel(const Statement &s) {
  std::string label = s.name;
  if (s.hasTimerParams) label += "(" + s.timerParams + ")";
  if (!s.number.empty()) label += "," + s.number;
  if (s.hasParams) label += " (" + s.params + ")";
  return label;
}

// The point `gap` before the end of the segment a-b.
Point shortened(Point a, Point b, double gap) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A segment this short keeps its end, which also rules out dividing by a zero length. With gap
  // 12, a level segment from x = 100 to 200 ends at 188, while one of 24 or less is unchanged.
  if (len <= gap * 2) return b;
  return {b.x - dx / len * gap, b.y - dy / len * gap};
}

}  // namespace

// Decodes and re-encodes the text so that the result is valid UTF-8 without control characters.
// Line breaks become spaces too, so a text of several lines has to be split before it is cleaned.
std::string cleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    std::uint32_t c = *p;
    int extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      extra = 3;
    } else {
      // A continuation byte without a lead byte, or a byte from 0xF8 up, cannot start a character.
      extra = -1;
    }
    // The length test comes first, so the loop never reads past the end: a three-byte lead with
    // only two bytes left fails on 2 > 2.
    bool ok = extra >= 0 && end - p > extra;
    for (int i = 1; ok && i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i] & 0x3F);
    }
    if (ok) {
      // The smallest code point for each length rejects overlong forms: C0 AF decodes to 0x2F,
      // below the 0x80 that two bytes must reach. Surrogates and the noncharacters U+FFFE and
      // U+FFFF are refused as well.
      static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
      if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) ok = false;
    }
    if (!ok) {
      // Only one byte is given up, so the bytes after it are examined again: E2 80 followed by 'a'
      // becomes two replacement characters and the 'a' survives.
      putCodePoint(&out, 0xFFFD);
      ++p;
      continue;
    }
    p += extra + 1;
    // One space per control character keeps the number of cells unchanged.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = ' ';
    putCodePoint(&out, c);
  }
  return out;
}

// Counts every byte that is not a continuation byte, which for a clean text is its number of
// characters. Layout takes each as kCharWidth wide, whatever the glyph.
std::size_t textCells(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

Chart::Chart(ErrorSink errors) : sink_(std::move(errors)) {
  width_ = kMinWidth;
  // Instances declared before the first event share the strip of heads at kHeadTop; the first row
  // begins 12 below it.
  bottom_ = kHeadTop + kHeadHeight + 12;
}

// The returned index stays valid, but a reference into shapes_ may not survive this call, because
// the vector can reallocate.
int Chart::addShape(Shape &&shape) {
  shape.version = version_;
  shapes_.push_back(std::move(shape));
  return static_cast<int>(shapes_.size()) - 1;
}

// Needed after changing a shape already in the list, since addShape() stamps a shape only when it
// is appended.
void Chart::touch(int shape) { shapes_[shape].version = version_; }

void Chart::extend(double x) { width_ = std::max(width_, x); }

// Cuts a text to the characters that fit in room and, if it was cut, adds the full text to *title.
// With room for 10, a text of 12 characters keeps 9 and an ellipsis; with room for none the label
// is empty and the text is in the title alone.
Label Chart::fit(double x, double y, Anchor anchor, std::string_view text, double room, std::string *title,
                 bool bold) const {
  Label label;
  label.x = x;
  label.y = y;
  label.anchor = anchor;
  label.bold = bold;
  const std::string clean = cleanText(text);
  // Negative room is raised to zero first, as converting a negative double to size_t is undefined.
  const double cells = std::floor(std::max(room, 0.0) / kCharWidth);
  const std::size_t max = cells > 0 ? static_cast<std::size_t>(cells) : 0;
  if (textCells(clean) <= max) {
    label.text = clean;
    return label;
  }
  if (max > 0) {
    label.text = std::string(firstCells(clean, max - 1));
    label.text += "\u2026";
  }
  addTitle(title, clean);
  return label;
}

std::vector<Label> Chart::fitLines(double x, double y, Anchor anchor, std::string_view text, double room,
                                   std::string *title) const {
  std::vector<std::string_view> lines = splitLines(text);
  std::vector<Label> labels;
  // Collects the titles of single lines merely as a sign that something was cut; the whole text
  // then goes into the real title once.
  std::string cut;
  const bool tooMany = lines.size() > static_cast<std::size_t>(kMaxBoxLines);
  if (tooMany) lines.resize(kMaxBoxLines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string last;
    if (tooMany && i + 1 == lines.size()) {
      last = std::string(line) + "\u2026";
      line = last;
    }
    labels.push_back(fit(x, y + kLineHeight * static_cast<double>(i), anchor, line, room, &cut));
  }
  if (!cut.empty() || tooMany) addTitle(title, cleanText(text));
  return labels;
}

// Finds the left edge nearest to the wanted one, not below minLeft, where a text of width w
// overlaps no waiting message. Only x counts, because such an arrow may still be drawn down
// through the rows below. Example: a message from 100 to 300 blocks 94 to 306; a text of width 80
// wanted at 200 with minLeft 8 could start at 306 or at 14, and gets 306 as the nearer.
double Chart::clearOfPending(double left, double w, double minLeft) const {
  // The x range of each message on its way: its start and end, or its loop.
  auto forEachSpan = [this](auto &&visit) {
    for (const auto &entry : pendingMessages_)
      for (int index : entry.second) {
        const std::vector<Point> &pts = shapes_[index].pts;
        double lo = pts.front().x, hi = lo;
        for (const Point &p : pts) {
          lo = std::min(lo, p.x);
          hi = std::max(hi, p.x);
        }
        visit(lo - kClearance, hi + kClearance);
      }
  };
  auto clear = [&](double l) {
    if (l < minLeft) return false;
    bool ok = true;
    forEachSpan([&](double lo, double hi) { ok = ok && (l + w <= lo || l >= hi); });
    return ok;
  };
  if (clear(left)) return left;
  // The nearest place beside a span (or at the left edge) that is clear of
  // all; right of every span is always clear.
  double best = minLeft, rightmost = minLeft;
  // The left edge is the first candidate; any other must be clear and strictly nearer to replace
  // it.
  bool found = clear(minLeft);
  auto consider = [&](double l) {
    if (clear(l) && (!found || std::abs(l - left) < std::abs(best - left))) {
      best = l;
      found = true;
    }
  };
  forEachSpan([&](double lo, double hi) {
    consider(hi);
    consider(lo - w);
    rightmost = std::max(rightmost, hi);
  });
  return found ? best : rightmost;
}

// Fits the text, then works out its left edge from the anchor, as clearOfPending() deals in left
// edges: an End anchor at 200 with a width of 60 wants 140. A moved label is anchored at its
// start, because x then holds that edge.
Label Chart::place(double x, double y, Anchor anchor, std::string_view text, std::string *title, double minLeft) {
  Label label = fit(x, y, anchor, text, kMaxTextRoom, title);
  const double w = static_cast<double>(textCells(label.text)) * kCharWidth;
  const double wanted = anchor == Anchor::Start ? x : anchor == Anchor::End ? x - w : x - w / 2;
  const double left = clearOfPending(wanted, w, minLeft);
  if (left != wanted) {
    label.x = left;
    label.anchor = Anchor::Start;
  }
  extend(left + w + 8);
  return label;
}

// Takes the next strip of height h below everything so far. With a statement given, it may also
// append a Time shape, so callers must take the next shape index, or a reference into shapes_,
// after this call.
Chart::Row Chart::newRow(double h, const Statement *s) {
  Row r;
  r.index = rows_++;
  r.top = bottom_;
  r.h = h;
  bottom_ += h;
  // The time is drawn only when it differs from the last one drawn.
  if (s && !s->now.empty() && s->now != lastTime_) {
    lastTime_ = s->now;
    Shape t;
    t.kind = ShapeKind::Time;
    t.line = s->line;
    t.labels.push_back(fit(kTimeColumn - 10, r.event() + 4, Anchor::End, s->now, kTimeColumn - 14, &t.title));
    addShape(std::move(t));
  }
  return r;
}

int Chart::declare(const std::string &name, const std::string &kind, int line, bool implicit) {
  Instance inst;
  inst.name = name;
  inst.kind = implicit ? "(no instance head)" : kind;
  inst.implicit = implicit;
  const double cells = static_cast<double>(std::max(textCells(cleanText(name)), textCells(cleanText(inst.kind))));
  inst.width = std::clamp(cells * kCharWidth + 24, 150.0, 260.0);
  // Columns are laid side by side in order of declaration: with columnsRight_ at 80 and a width of
  // 150, the centre is 155 and the next column starts at 230.
  inst.x = columnsRight_ + inst.width / 2;
  columnsRight_ += inst.width;
  extend(columnsRight_ + kRightMargin);

  double y = kHeadTop;
  // Once events have begun, a new head gets a row of its own, 8 above and below the box. headRow
  // remembers it so that create() can point its arrow at the box.
  if (eventsBegun_) {
    const Row r = newRow(kHeadHeight + 16, nullptr);
    y = r.top + 8;
    inst.headRow = r.index;
  }
  Shape head;
  head.kind = ShapeKind::Head;
  head.line = line;
  head.instance = static_cast<int>(instances_.size());
  head.x = inst.x - (inst.width - 16) / 2;
  head.y = y;
  head.w = inst.width - 16;
  head.h = kHeadHeight;
  head.dashed = implicit;
  const double room = head.w - 8;
  if (inst.kind.empty()) {
    head.labels.push_back(fit(inst.x, y + 22, Anchor::Middle, name, room, &head.title, true));
  } else {
    head.labels.push_back(fit(inst.x, y + 15, Anchor::Middle, name, room, &head.title, true));
    head.labels.push_back(fit(inst.x, y + 30, Anchor::Middle, inst.kind, room, &head.title));
  }
  inst.head = addShape(std::move(head));

  Shape life;
  life.kind = ShapeKind::Lifeline;
  life.instance = static_cast<int>(instances_.size());
  // The lifeline has just its upper point while it is open; stop() or endChart() adds the lower
  // one.
  life.pts.push_back({inst.x, y + kHeadHeight});
  inst.lifeline = addShape(std::move(life));

  byName_[name] = static_cast<int>(instances_.size());
  instances_.push_back(std::move(inst));
  return static_cast<int>(instances_.size()) - 1;
}

// Never fails: an unknown name is reported and declared as an implicit instance, so later uses
// find it without another report. The call can grow instances_ and shapes_, so take references
// into them afterwards.
int Chart::instanceFor(const std::string &name, int line) {
  auto it = byName_.find(name);
  if (it != byName_.end()) return it->second;
  report(line, "instance " + quoted(name) + " used before its instance head");
  return declare(name, "", line, true);
}

void Chart::report(int line, const std::string &message) {
  ++version_;
  ++errors_;
  if (sink_) sink_(line, message);
  // The first kMaxErrorRows errors get a row each and the next one draws the closing remark. Later
  // ones are still counted and passed to the sink.
  if (errors_ > kMaxErrorRows + 1) return;
  const Row r = newRow(kRowHeight - 6, nullptr);
  Shape e;
  e.kind = ShapeKind::Error;
  e.line = line;
  const std::string text = errors_ > kMaxErrorRows ? std::string("further errors are not drawn")
                                                   : "line " + std::to_string(line) + ": " + message;
  e.labels.push_back(place(8, r.event(), Anchor::Start, text, &e.title, 8));
  addShape(std::move(e));
}

void Chart::add(const Statement &s) {
  ++version_;
  if (ended_ && s.kind != StatementKind::Msc) {
    // Cleared before reporting, so a run of statements after endmsc gives one error.
    ended_ = false;
    report(s.line, std::string("statement after endmsc: ") + statementKeyword(s.kind));
  }
  switch (s.kind) {
    case StatementKind::Msc: {
      ended_ = false;  // the next chart of the text begins
      Shape t;
      t.kind = ShapeKind::Title;
      t.line = s.line;
      t.labels.push_back(fit(8, 22, Anchor::Start, "msc " + s.name, kMinWidth - 16, &t.title, true));
      if (title_ < 0) {
        title_ = addShape(std::move(t));
      } else {
        // Replacing the shape in its slot bypasses addShape(), so the version is set by hand.
        t.version = version_;
        shapes_[title_] = std::move(t);
      }
      return;
    }
    case StatementKind::EndMsc:
      endChart(s);
      return;
    case StatementKind::Text:
      note(s);
      return;
    case StatementKind::InstanceHead: {
      auto it = byName_.find(s.instance);
      if (it != byName_.end() && !instances_[it->second].implicit) {
        report(s.line, "instance " + quoted(s.instance) + " has a second instance head");
        return;
      }
      if (it != byName_.end()) return;  // drawn already, reported as used before its head
      const int i = declare(s.instance, s.text, s.line, false);
      shapes_[instances_[i].head].status = s.status;
      return;
    }
    case StatementKind::Out:
      out(s);
      return;
    case StatementKind::In:
      in(s);
      return;
    case StatementKind::Create:
      create(s);
      return;
    case StatementKind::Action:
      box(s, ShapeKind::Action, s.text);
      return;
    case StatementKind::Set:
    case StatementKind::Reset:
    case StatementKind::Timeout:
      timer(s);
      return;
    case StatementKind::Stop:
      stop(s);
      return;
    case StatementKind::Condition:
      box(s, ShapeKind::Condition, s.comment.empty() ? s.name : s.name + "\n" + s.comment);
      return;
  }
}

Shape Chart::message(const Statement &s, int from, int to) const {
  Shape m;
  m.kind = ShapeKind::Message;
  m.line = s.line;
  m.instance = from;
  m.peer = to;
  m.signal = s.name;
  m.number = s.number;
  m.status = s.status;
  return m;
}

// The label of an arrow stands above its start, on the side it goes to; it
// may reach past the arrow's end (the row holds nothing else), and moves
// aside when messages on their way would cross it.
void Chart::labelArrow(Shape *m, Point start, double xEnd, std::string_view label) {
  if (xEnd >= start.x) {
    m->labels.push_back(place(start.x + 6, start.y - 6, Anchor::Start, label, &m->title));
  } else {
    m->labels.push_back(place(start.x - 6, start.y - 6, Anchor::End, label, &m->title));
  }
}

// A message from an instance to itself: a loop on the right of the
// lifeline, from y1 down to y2, its label beside it.
void Chart::loop(Shape *m, double x, double y1, double y2, std::string_view label) {
  // A lost message stops short of the lifeline, so m->lost must be set before the call. The label
  // is placed only if there is none, which lets in() call again to stretch the loop while keeping
  // its label.
  m->pts = {{x, y1}, {x + kSelfLoop, y1}, {x + kSelfLoop, y2}, {m->lost ? x + kLostGap : x, y2}};
  if (m->labels.empty()) m->labels.push_back(place(x + kSelfLoop + 6, y1 + 4, Anchor::Start, label, &m->title));
}

void Chart::out(const Statement &s) {
  const int a = instanceFor(s.instance, s.line);
  const bool lost = s.peerKind == PeerKind::Lost || s.status == "LOST" || s.peer == "NULL";
  // A lost message has no receiver, so the name "NULL" is never declared as an instance.
  const int b = lost ? -1 : instanceFor(s.peer, s.line);
  // Set after the instances are looked up, so one first named by the very first event still gets
  // its head in the top strip.
  eventsBegun_ = true;
  const double y = newRow(kRowHeight, &s).event();
  Shape m = message(s, a, b);
  const Point start{instances_[a].x, y};
  const std::string label = messageLabel(s);
  if (lost) {
    // Reaches 30 past the column's edge but at most 110: a width of 150 gives 105, a width of 260
    // the full 110.
    const double x1 = start.x + std::min(instances_[a].width / 2 + 30, 110.0);
    extend(x1 + 16);
    m.lost = true;
    m.pts = {start, {x1, y}};
    labelArrow(&m, start, x1, label);
  } else {
    // Drawn level to the receiver until its input is read.
    m.pending = true;
    if (a == b) {
      loop(&m, start.x, y, y + 6, label);
    } else {
      m.pts = {start, {instances_[b].x, y}};
      labelArrow(&m, start, instances_[b].x, label);
    }
    // Registers the index that addShape() below will give, so no shape may be added in between,
    // nor clearOfPending() called, which would look it up. The label is already placed by now and
    // therefore does not avoid its own arrow.
    pendingMessages_[s.name + "," + s.number + ">" + s.peer].push_back(static_cast<int>(shapes_.size()));
  }
  ++instances_[a].events;
  addShape(std::move(m));
}

void Chart::in(const Statement &s) {
  const int b = instanceFor(s.instance, s.line);
  const bool lost = s.status == "LOST";
  const double xb = instances_[b].x;
  auto it = pendingMessages_.find(s.name + "," + s.number + ">" + s.instance);
  if (it != pendingMessages_.end()) {
    // Equal keys are served oldest first. An emptied queue is erased, so front() is valid whenever
    // find() succeeds.
    const int index = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) pendingMessages_.erase(it);
    eventsBegun_ = true;
    const double y = newRow(kRowHeight, &s).event();
    // Taken after newRow(), which may append a Time shape and move the vector's contents.
    Shape &m = shapes_[index];
    m.pending = false;
    if (lost) {
      m.lost = true;
      m.status = s.status;
    }
    const Point start = m.pts.front();
    if (m.instance == b) {
      loop(&m, xb, start.y, y, "");
    } else {
      // The start stays in the row of the output and the end drops to this one: sent at y = 200
      // and read two rows of 30 later, the arrow slopes down to 260.
      m.pts = {start, {xb, y}};
      if (lost) m.pts.back() = shortened(start, {xb, y}, kLostGap);
    }
    ++instances_[b].events;
    touch(index);
    return;
  }
  // An input whose output was not read: from the found symbol, or level from
  // the sender.
  const bool found = s.peerKind == PeerKind::Found || s.peer == "NULL";
  const int a = found ? -1 : instanceFor(s.peer, s.line);
  eventsBegun_ = true;
  const double y = newRow(kRowHeight, &s).event();
  Shape m = message(s, a, b);
  m.found = found;
  m.lost = lost;
  const std::string label = messageLabel(s);
  if (a == b) {
    loop(&m, xb, y - 6, y, label);
  } else {
    // The found symbol stands 70 to the left of the lifeline, or to the right where it would come
    // too near the time column.
    const Point start{found ? (xb - 70 >= kTimeColumn + 8 ? xb - 70 : xb + 70) : instances_[a].x, y};
    m.pts = {start, {xb, y}};
    if (lost) m.pts.back() = shortened(start, {xb, y}, kLostGap);
    labelArrow(&m, start, xb, label);
  }
  ++instances_[b].events;
  addShape(std::move(m));
}

void Chart::create(const Statement &s) {
  const int a = instanceFor(s.instance, s.line);
  const int c = instanceFor(s.name, s.line);
  // Taken after both lookups, since either may add to instances_.
  Instance &child = instances_[c];
  const double xa = instances_[a].x;
  Shape k;
  k.kind = ShapeKind::Create;
  k.line = s.line;
  k.instance = a;
  k.peer = c;
  k.dashed = true;
  double y;
  double xEnd = child.x;
  // Holds when the child's head is in the newest row and nothing has happened to it yet. The arrow
  // then shares that row and ends at the side of the box facing the creator.
  if (child.headRow >= 0 && child.headRow == rows_ - 1 && child.events == 0 && a != c) {
    // The head was drawn by the statement before: the arrow ends at its box.
    const Shape &head = shapes_[child.head];
    y = head.y + head.h / 2;
    xEnd = child.x > xa ? head.x : head.x + head.w;
  } else {
    eventsBegun_ = true;
    y = newRow(kRowHeight, &s).event();
  }
  k.pts = {{xa, y}, {xEnd, y}};
  if (s.hasParams) labelArrow(&k, k.pts[0], xEnd, "(" + s.params + ")");
  ++instances_[a].events;
  ++child.events;
  addShape(std::move(k));
}

void Chart::timer(const Statement &s) {
  const int a = instanceFor(s.instance, s.line);
  eventsBegun_ = true;
  const Row r = newRow(kRowHeight, &s);
  const double x = instances_[a].x;
  const double y = r.event();
  const Point symbol{x + kTimerOffset, y};
  extend(symbol.x + 16);
  // The separator keeps instance and timer name apart, so "a" with "bT" and "ab" with "T" give
  // different keys.
  const std::string key = s.instance + '\x1f' + s.name + "," + s.number;
  Shape t;
  t.line = s.line;
  t.instance = a;
  t.signal = s.name;
  t.number = s.number;
  t.status = s.status;
  t.pts = {{x, y}, symbol};
  if (s.kind == StatementKind::Set) {
    t.kind = ShapeKind::TimerSet;
    pendingTimers_[key].push_back(static_cast<int>(shapes_.size()));
  } else {
    t.kind = s.kind == StatementKind::Reset ? ShapeKind::TimerReset : ShapeKind::TimerTimeout;
    t.lost = s.status == "LOST";
    auto it = pendingTimers_.find(key);
    if (it != pendingTimers_.end()) {
      // Copied, because addShape() below may move the shapes. The connecting line runs from the
      // oldest matching set to this symbol, 6 clear of both; without a matching set the symbol
      // stands alone.
      const Point from = shapes_[it->second.front()].pts[1];
      it->second.pop_front();
      if (it->second.empty()) pendingTimers_.erase(it);
      Shape line;
      line.kind = ShapeKind::TimerLine;
      line.line = s.line;
      line.instance = a;
      line.pts = {{from.x, from.y + 6}, {symbol.x, symbol.y - 6}};
      addShape(std::move(line));
    }
  }
  const double lx = symbol.x + 12;
  t.labels.push_back(place(lx, y + 4, Anchor::Start, timerLabel(s), &t.title));
  ++instances_[a].events;
  addShape(std::move(t));
}

void Chart::box(const Statement &s, ShapeKind kind, std::string_view text) {
  const int a = instanceFor(s.instance, s.line);
  eventsBegun_ = true;
  const Instance &inst = instances_[a];
  std::vector<std::string_view> lines = splitLines(text);
  // The same limit as in fitLines(), so the box height matches the lines drawn.
  const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(kMaxBoxLines));
  std::size_t cells = 0;
  for (std::size_t i = 0; i < count; ++i) cells = std::max(cells, textCells(cleanText(lines[i])));
  const double pad = kind == ShapeKind::Condition ? 24 : 12;
  // A box may reach over the neighbouring columns (its row holds nothing
  // else) and stands in the middle of its lifeline, as wide as the room left
  // of it allows; when messages on their way would cross it, it moves beside
  // them, as wide as its text.
  const double whole = std::min(std::max(static_cast<double>(cells) * kCharWidth + pad, inst.width - 16),
                                kMaxTextRoom + pad);
  // The widest box centred on the lifeline that stays 4 right of kTimeColumn: a lifeline 75 to the
  // right of it allows 2 * 71 = 142.
  double w = std::min(whole, 2 * (inst.x - kTimeColumn - 4));
  double left = inst.x - w / 2;
  if (clearOfPending(left, w) != left) {
    // Beside the arrows the box is no longer centred, so the limit on its left half falls away.
    w = whole;
    left = clearOfPending(inst.x - w / 2, w);
  }
  extend(left + w + 8);
  const double h = static_cast<double>(count) * kLineHeight + 9;
  const Row r = newRow(h + 12, &s);
  Shape b;
  b.kind = kind;
  b.line = s.line;
  b.instance = a;
  b.x = left;
  b.y = r.top + 6;
  b.w = w;
  b.h = h;
  // The extra 4 keeps rounding in fit() from cutting a line exactly as wide as the box allows.
  b.labels = fitLines(left + w / 2, b.y + 15, Anchor::Middle, text, w - pad + 4, &b.title);
  ++instances_[a].events;
  addShape(std::move(b));
}

void Chart::stop(const Statement &s) {
  const int a = instanceFor(s.instance, s.line);
  eventsBegun_ = true;
  const Row r = newRow(kRowHeight, &s);
  Instance &inst = instances_[a];
  Shape x;
  x.kind = ShapeKind::Stop;
  x.line = s.line;
  x.instance = a;
  x.pts = {{inst.x, r.event()}};
  // Only the first stop ends the lifeline; another one draws its symbol and leaves the line as it
  // is.
  if (!inst.stopped) {
    Shape &life = shapes_[inst.lifeline];
    life.pts.resize(1);
    life.pts.push_back({inst.x, r.event()});
    touch(inst.lifeline);
    inst.stopped = true;
  }
  ++inst.events;
  addShape(std::move(x));
}

// Belongs to no instance and leaves eventsBegun_ alone, so a text before the first event does not
// push later heads out of the top strip.
void Chart::note(const Statement &s) {
  const std::vector<std::string_view> lines = splitLines(s.text);
  const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(kMaxBoxLines));
  std::size_t cells = 0;
  for (std::size_t i = 0; i < count; ++i) cells = std::max(cells, textCells(cleanText(lines[i])));
  const double w = std::min(static_cast<double>(cells) * kCharWidth + 28, kMaxTextRoom + 28);
  const double x = clearOfPending(kTimeColumn + 8, w);
  extend(x + w + 8);
  const double h = static_cast<double>(count) * kLineHeight + 9;
  const Row r = newRow(h + 12, &s);
  Shape n;
  n.kind = ShapeKind::Note;
  n.line = s.line;
  n.x = x;
  n.y = r.top + 6;
  n.w = w;
  n.h = h;
  n.labels = fitLines(x + 8, n.y + 15, Anchor::Start, s.text, w - 24, &n.title);
  addShape(std::move(n));
}

void Chart::endChart(const Statement &s) {
  const Row r = newRow(16, nullptr);
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    Instance &inst = instances_[i];
    // A stopped instance already has its lower end. The others are closed here with a bar and
    // marked stopped, so a further endmsc does not end them twice.
    if (inst.stopped) continue;
    const double y = r.top + 6;
    shapes_[inst.lifeline].pts.resize(1);
    shapes_[inst.lifeline].pts.push_back({inst.x, y});
    touch(inst.lifeline);
    inst.stopped = true;
    Shape e;
    e.kind = ShapeKind::End;
    e.line = s.line;
    e.instance = static_cast<int>(i);
    e.x = inst.x - (inst.width - 16) / 2;
    e.y = y;
    e.w = inst.width - 16;
    e.h = 5;
    addShape(std::move(e));
  }
  ended_ = true;
}

}  // namespace msc
