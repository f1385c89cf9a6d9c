/*
 * Builds charts from statements that arrive one at a time and gives web threads either the whole
 * current state or what changed since the state they hold. A change to a diagram raises its stamp
 * and wakes the waiters; nextEvent then compares the caller's cursor with the current diagram and
 * that stamp. The stamp tells that something changed, the chart version tells which shapes did.
 * The private helpers find, changed and statusOf run with lock_ already held and must not take it
 * again.
 */
#include "charts/mscview/viewer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "charts/svg.h"
#include "platform/json.h"

namespace mscview {

namespace {

bool isLifeline(const msc::Shape &s) { return s.kind == msc::ShapeKind::Lifeline; }

// One shape in its element of its own, so that an update can replace it.
void wrapShape(const msc::Chart &chart, std::size_t index, std::string *out) {
  *out += "<g id=\"s" + std::to_string(index) + "\">";
  msc::writeShape(chart, chart.shapes()[index], out);
  *out += "</g>";
}

// The id numbers are positions in chart.shapes(), the same ones nextEvent sends. SVG paints in
// document order, so the lifeline group comes first and lies beneath the rest.
void writeLayers(const msc::Chart &chart, std::string *out) {
  msc::writeSvgStart(chart, out);
  const auto &shapes = chart.shapes();
  *out += "<g id=\"lifelines\">";
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (isLifeline(shapes[i])) wrapShape(chart, i, out);
  *out += "</g>\n<g id=\"shapes\">";
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (!isLifeline(shapes[i])) wrapShape(chart, i, out);
  *out += "</g>\n</svg>\n";
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

}  // namespace

std::string Cursor::text() const {
  return std::to_string(diagram) + "." + std::to_string(version) + "." + std::to_string(stamp);
}

bool Cursor::parse(std::string_view text) {
  int d = 0, v = 0, s = 0, used = 0;
  const std::string copy(text.substr(0, 64));
  // %n stores how many characters were read, so trailing text is refused: "3.12.40x" yields three
  // numbers but used is 7 against a size of 8. Text longer than 64 bytes fails the last
  // comparison.
  if (std::sscanf(copy.c_str(), "%d.%d.%d%n", &d, &v, &s, &used) != 3 ||
      static_cast<std::size_t>(used) != copy.size() || text.size() != copy.size())
    return false;
  diagram = d;
  version = v;
  stamp = s;
  return true;
}

// The reader's callbacks keep this pointer, so a Diagram must stay at its address; diagrams_
// therefore holds it through unique_ptr.
Viewer::Diagram::Diagram(int id_, std::int32_t owner_, const std::string &name_)
    : id(id_),
      owner(owner_),
      name(name_),
      reader([this](msc::Statement &&s) { chart.add(s); },
             [this](int line, const std::string &message) { chart.report(line, message); }) {
  // The head of the chart, as the first line of a batch log.
  text = "msc " + name + ";\n";
  reader.feed(text);
  reader.flush();
}

Viewer::Diagram *Viewer::find(int id) {
  for (auto &d : diagrams_)
    if (d->id == id) return d.get();
  return nullptr;
}

// Wakes all waiters, because each one tests its own cursor and goes back to sleep if nothing
// concerns it.
void Viewer::changed(Diagram &d) {
  ++d.stamp;
  wake_.notify_all();
}

int Viewer::create(std::int32_t owner, const std::string &name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (diagrams_.size() >= kMaxDiagrams) {
    // Clearing current_ lets the new diagram take over below; otherwise current_ would name a
    // diagram that find no longer knows.
    if (diagrams_.front()->id == current_) current_ = 0;
    diagrams_.pop_front();
  }
  const int id = nextId_++;
  diagrams_.push_back(std::make_unique<Diagram>(id, owner, name));
  if (current_ == 0) current_ = id;
  wake_.notify_all();
  return id;
}

bool Viewer::show(int diagram) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!find(diagram)) return false;
  // No stamp is raised here: waiters notice that current_ differs from the diagram in their
  // cursor.
  current_ = diagram;
  wake_.notify_all();
  return true;
}

int Viewer::insert(int diagram, std::string_view statement) {
  std::lock_guard<std::mutex> guard(lock_);
  Diagram *d = find(diagram);
  if (!d) return 0;
  // Taken before the statement is fed, while the height still ends where the new row will begin.
  // An unreadable statement gets an entry too, so object ids count statements, not shapes.
  d->objectTop.push_back(d->chart.height() - msc::Chart::kBottomMargin);
  // One statement a line, as a batch log writes it, so that the line
  // numbers of reported problems are those of the same log in a file.
  std::string line(statement);
  line += '\n';
  d->text += line;
  d->reader.feed(line);
  d->reader.flush();
  changed(*d);
  return static_cast<int>(d->objectTop.size());
}

bool Viewer::showObject(int diagram, int object) {
  std::lock_guard<std::mutex> guard(lock_);
  Diagram *d = find(diagram);
  if (!d || object < 1 || static_cast<std::size_t>(object) > d->objectTop.size()) return false;
  d->shownY = d->objectTop[static_cast<std::size_t>(object - 1)];
  // The stamp must rise before shownAt copies it. For a page at stamp 7, shownAt becomes 8 and
  // nextEvent scrolls; copied first it would be 7, and the scroll would be lost.
  changed(*d);
  d->shownAt = d->stamp;
  return true;
}

void Viewer::notice(std::int32_t owner, const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  // Newer diagrams are at the back, so the search runs backwards and stops at the first match.
  for (auto it = diagrams_.rbegin(); it != diagrams_.rend(); ++it) {
    if ((*it)->owner != owner) continue;
    (*it)->notice = text;
    changed(**it);
    return;
  }
}

void Viewer::ownerEnded(std::int32_t owner) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto &d : diagrams_) {
    if (d->owner != owner || d->ended) continue;
    d->ended = true;
    changed(*d);
  }
}

std::string Viewer::statusOf(const Diagram &d) const {
  std::string status = d.name + " (diagram " + std::to_string(d.id) + "): " +
                       std::to_string(d.objectTop.size()) + " statements";
  if (d.chart.errorCount() > 0) status += ", " + std::to_string(d.chart.errorCount()) + " not readable";
  if (d.ended) status += "; the simulator has ended";
  if (!d.notice.empty()) status += "; " + d.notice;
  return status;
}

// Picture and cursor are taken under one lock, so a change made before the page opens its stream
// arrives as the first event. Without a diagram the cursor names 0, like current_, and the stream
// waits for the first one.
void Viewer::snapshot(std::string *svg, std::string *status, Cursor *cursor) {
  std::lock_guard<std::mutex> guard(lock_);
  Diagram *d = find(current_);
  *cursor = Cursor{};
  if (!d) {
    *status = "Waiting for a simulator to open an MSC diagram.";
    return;
  }
  writeLayers(d->chart, svg);
  *status = statusOf(*d);
  *cursor = Cursor{d->id, d->chart.version(), d->stamp};
}

bool Viewer::svg(int diagram, std::string *out) {
  std::lock_guard<std::mutex> guard(lock_);
  const Diagram *d = find(diagram);
  if (!d) return false;
  msc::writeSvg(d->chart, out);
  return true;
}

bool Viewer::mpr(int diagram, std::string *out) {
  std::lock_guard<std::mutex> guard(lock_);
  const Diagram *d = find(diagram);
  if (!d) return false;
  *out = d->text;
  return true;
}

int Viewer::current() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

void Viewer::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
  wake_.notify_all();
}

bool Viewer::stopped() {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

bool Viewer::nextEvent(Cursor *cursor, std::string *event, int timeoutMs) {
  event->clear();
  std::unique_lock<std::mutex> guard(lock_);
  const auto pending = [&] {
    if (stopped_) return true;
    if (current_ != cursor->diagram) return true;
    const Diagram *d = find(current_);
    return d && d->stamp != cursor->stamp;
  };
  // The predicate is also true after stop(), hence the separate test of stopped_.
  if (!wake_.wait_for(guard, std::chrono::milliseconds(timeoutMs), pending) || stopped_) return false;

  Diagram *d = find(current_);
  const bool reset = !d || d->id != cursor->diagram;
  std::string data = "{\"diagram\":" + std::to_string(current_) + ",\"reset\":" + (reset ? "true" : "false");
  if (!d) {
    data += ",\"status\":";
    xAppendJsonString(&data, "Waiting for a simulator to open an MSC diagram.");
    data += ",\"shapes\":[]}";
    *cursor = Cursor{};
  } else {
    const msc::Chart &chart = d->chart;
    data += ",\"width\":" + number(std::ceil(chart.width())) + ",\"height\":" + number(std::ceil(chart.height()));
    data += ",\"status\":";
    xAppendJsonString(&data, statusOf(*d));
    // Stamps of different diagrams cannot be compared, so after a reset the last shown object
    // counts whatever its age.
    if (d->shownAt > cursor->stamp || (reset && d->shownAt >= 0)) data += ",\"scroll\":" + number(d->shownY);
    if (reset) {
      // A diagram the page has not shown: the whole picture.
      std::string svg;
      writeLayers(chart, &svg);
      data += ",\"svg\":";
      xAppendJsonString(&data, svg);
    }
    // Every shape that is new or changed, and every lifeline (an open one
    // reaches to the chart's end, which moves with every row).
    data += ",\"shapes\":[";
    bool first = true;
    const auto &shapes = chart.shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const msc::Shape &s = shapes[i];
      // After a reset the full picture already holds every shape, so the list stays empty.
      if (reset || (s.version <= cursor->version && !isLifeline(s))) continue;
      std::string markup;
      msc::writeShape(chart, s, &markup);
      data += first ? "[" : ",[";
      first = false;
      data += std::to_string(i) + "," + (isLifeline(s) ? "1," : "0,");
      xAppendJsonString(&data, markup);
      data += "]";
    }
    data += "]}";
    *cursor = Cursor{d->id, chart.version(), d->stamp};
  }
  *event = "id: " + cursor->text() + "\nevent: chart\ndata: " + data + "\n\n";
  return true;
}

}  // namespace mscview
