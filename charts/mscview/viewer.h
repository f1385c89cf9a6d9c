// The charts of the live viewer: one per diagram that a simulator opened,
// each built statement by statement with the MSC/PR reader and the chart
// layout, and the updates that a page takes as they come.
//
// The router side (one thread) creates diagrams and inserts statements; the
// web side (a thread per page) renders the current diagram and waits for
// what changed after the state it has.  One lock guards everything.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "charts/chart.h"
#include "charts/mpr_reader.h"

namespace mscview {

// What a page has: the diagram it shows, the chart version and the
// diagram's change stamp it was last brought up to.  As text "D.V.S", the
// id of an event, so that a page that reconnects goes on from there.
struct Cursor {
  int diagram = 0;
  int version = -1;
  int stamp = -1;

  std::string text() const;
  // False (and the cursor unchanged) when the text is not of that form.
  bool parse(std::string_view text);
};

class Viewer {
 public:
  // Diagrams kept; opening one more forgets the oldest.
  static constexpr std::size_t kMaxDiagrams = 64;

  // Opens a diagram for the tool `owner`: its id (1, 2, ...).  The chart
  // begins with "msc NAME;", as the text of a batch log does.
  int create(std::int32_t owner, const std::string &name);
  // Makes the diagram the one the page shows; false when there is none.
  bool show(int diagram);
  // Adds one statement: its object id in the diagram (1, 2, ...), or 0
  // when there is no such diagram.
  int insert(int diagram, std::string_view statement);
  // Brings the object into view; false when there is no such object.
  bool showObject(int diagram, int object);
  // A line for the page under the diagrams of the tool `owner` (the newest
  // one): for example that its log runs already.
  void notice(std::int32_t owner, const std::string &text);
  // The tool `owner` has ended: its diagrams say so.
  void ownerEnded(std::int32_t owner);
  // Where the page is served ("http://127.0.0.1:<port>/"), told to a
  // simulator in the reply to show; set once before any message is handled.
  void setAddress(std::string address) { address_ = std::move(address); }
  const std::string &address() const { return address_; }

  // The page's part of the picture: the current diagram's SVG with every
  // shape in an element of its own ("s<index>", lifelines in the layer
  // "lifelines", the rest in "shapes"), its status line, and the cursor.
  void snapshot(std::string *svg, std::string *status, Cursor *cursor);
  // The whole picture of a diagram as msc2svg draws it; false when unknown.
  bool svg(int diagram, std::string *out);
  // The MSC/PR text of a diagram; false when unknown.
  bool mpr(int diagram, std::string *out);
  // The current diagram (0: none yet).
  int current();

  // Waits up to timeoutMs for a change after the cursor and describes it as
  // one Server-Sent Event ("event: chart", JSON data, the new cursor as its
  // id), advancing the cursor.  Returns false with an empty event when
  // nothing changed in time, and false at once after stop().
  bool nextEvent(Cursor *cursor, std::string *event, int timeoutMs);
  // Wakes every waiter for good.
  void stop();
  bool stopped();

 private:
  struct Diagram {
    Diagram(int id, std::int32_t owner, const std::string &name);
    int id;
    std::int32_t owner;
    std::string name;
    msc::Chart chart;
    msc::Reader reader;
    std::string text;
    std::deque<double> objectTop;  // where each object's row begins
    int stamp = 0;                 // counts every change of the diagram
    int shownAt = -1;              // stamp of the last showObject
    double shownY = 0;
    bool ended = false;
    std::string notice;
  };

  Diagram *find(int id);
  std::string statusOf(const Diagram &d) const;
  void changed(Diagram &d);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Diagram>> diagrams_;
  int nextId_ = 1;
  int current_ = 0;
  bool stopped_ = false;
  std::string address_;
};


}  // namespace mscview
