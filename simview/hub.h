// What the web side and the router side of simview share: the console text
// as the simulator wrote it, whether the simulator waits for a command, and
// the jobs that pages hand to the router side (commands to run, queries
// whose output comes back).
//
// The router side (one thread, the only one that talks to the router)
// reports what the simulator sends and takes the jobs; the web side (a
// thread per request) submits jobs, waits for their answers and waits for
// what changed after the state its page has.  One lock guards everything.
//
// The simulator's output flows like this, as the user interface tool gets
// it: every piece of text as one message, the prompt "\nCommand :" and " "
// in two pieces, then "done" and "ready" when it waits for the next
// command.  A command that a page types is written into the console text
// after the prompt, as a terminal would echo it.  A query runs a command
// whose output comes back whole in a reply instead; the prompt that follows
// it is not part of the console.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace simview {

// The string value of the first `"key":` in a JSON text (UTF-8, escapes
// undone); false when there is none.
bool jsonStringField(std::string_view json, std::string_view key, std::string *value);

class Hub {
 public:
  // Console text kept; beyond it the oldest half is forgotten.
  static constexpr std::size_t kMaxConsole = 64u << 20;
  // Console text one event carries at most.
  static constexpr std::size_t kMaxEventText = 256u << 10;

  // A shown query is a query whose command and output the console shows as
  // if typed (for the forms that must tell the reader's message where it
  // belongs).
  // A view query is one of the simulator's own JSON queries, answered at
  // once whatever the monitor does (even while a command waits for an
  // answer), so it goes whenever it is asked for.
  enum class JobKind { command, query, shown, interrupt, view };
  struct Job {
    JobKind kind = JobKind::command;
    std::string text;
    int id = 0;
  };

  // ---- router side ----
  // A piece of the simulator's output.
  void output(std::string_view text);
  // The simulator waits for a command ("ready"); `panes` is the answer to
  // the view query "panes" asked at that moment (empty: none), which the
  // state event carries, so that a page shows a stop without asking.
  void ready(std::string panes = {});
  // The signal whose receivers the panes show (the last one a page asked
  // about).
  void rememberSignal(std::string name);
  std::string panesSignal();
  // The reply to the query `id` (the whole output, its status first).
  void answer(int id, std::string text);
  // The answer to the view query `id`.
  void viewAnswer(int id, std::string json);
  // What a view query "asking", sent behind the query `id`, found: the
  // monitor waits for the answer to a question that the query's command
  // asked, having printed `printed` (the captured output so far).  The
  // query then becomes a command typed on the console: the console shows
  // it and the question, the page that waits for the query gets "2 " and
  // the question, and the user answers on the command line.
  void queryAsks(int id, const std::string &printed);
  // The simulator has gone: every waiter is answered.
  void simulatorEnded(std::string why);
  // The next job that may be sent now, if any: commands and interrupts at
  // once (unless a query is on its way), queries only while the simulator
  // waits and nothing else is on its way.  The job is then on its way.
  // An interrupt is sent even when the simulator seems to wait: a command
  // typed while it ran may have started a run that no "ready" announces
  // yet, and at the prompt the empty line it sends does no harm.
  bool takeJob(Job *job);
  // The next view query, if any (sent whenever there is one).
  bool takeView(Job *job);
  // Whether a job waits.
  bool jobWaiting();
  // The simulator's pid as a tool, once known.
  void setSimulator(std::int32_t pid);

  // ---- web side ----
  // A job from a page: its id.  Fails (0) once the simulator has ended.
  int submit(JobKind kind, std::string text);
  // Waits up to timeoutMs for the answer to the query `id`; false on time-out
  // or when the simulator ended first.
  bool awaitAnswer(int id, std::string *text, int timeoutMs);
  // The page asks to end simview.
  void requestQuit();
  bool quitRequested();

  // Waits up to timeoutMs for what changed after *at (console offset) and
  // *stateStamp and describes it as Server-Sent Events: "console" with the
  // new text {"at":<offset after it>,"text":...}, "state" with
  // {"ready":..,"stop":..,"ended":..,"why":..,"chart":..,"asking":..} and
  // "panes" (a view query's JSON) while the simulator waits at a stop.  False with an
  // empty text when nothing changed in time, and false at once after stop().
  bool nextEvents(std::uint64_t *at, int *stateStamp, std::string *events, int timeoutMs);
  // The console text from offset `at` (all that is kept when `at` is older).
  std::string consoleFrom(std::uint64_t at, std::uint64_t *end);
  // Wakes every waiter for good (the web server is going).
  void stop();
  bool stopped();

  // A descriptor that becomes readable when a job or a quit was submitted
  // (the router side waits on it with the router's); -1 if none could be
  // made.  drainWake() empties it.
  int wakeDescriptor() const { return wakeRead_; }
  void drainWake();

  Hub();
  ~Hub();
  Hub(const Hub &) = delete;
  Hub &operator=(const Hub &) = delete;

  // The counters the state event shows (for tests).
  int stops();
  bool isReady();

 private:
  void wakeRouter();
  void stateChanged();
  void appendConsole(std::string_view text);
  std::string stateJson() const;

  std::mutex lock_;
  std::condition_variable wake_;
  // The console: text_ holds the offsets [base_, base_ + text_.size()).
  std::string text_;
  std::uint64_t base_ = 0;
  // The address of the live chart, once the console showed it.
  std::string chart_;
  std::string lineStart_;  // the last unfinished line, to find the address

  bool ready_ = false;
  bool ended_ = false;
  std::string why_;
  bool stopped_ = false;
  bool quit_ = false;
  int stops_ = 0;
  int stamp_ = 0;  // counts every change of the state

  enum class OnItsWay { nothing, command, query };
  OnItsWay onItsWay_ = OnItsWay::nothing;
  int queryOnItsWay_ = 0;
  bool queryShown_ = false;
  std::string queryText_;
  bool queryAtOnce_ = false;  // a "[" query: answered with no prompt after it
  bool swallowPrompt_ = false;  // the prompt after a query is not shown
  bool shownPrompt_ = false;    // the prompt after a shown query is awaited
  std::deque<Job> jobs_;
  std::deque<Job> views_;
  // A query whose command asked a question and became one typed on the
  // console: its output so far was shown, the rest is when it comes.
  int askedQuery_ = 0;
  std::size_t askedShown_ = 0;
  bool asking_ = false;
  std::string panes_;
  std::string panesSignal_;
  int nextId_ = 1;
  std::map<int, std::string> answers_;
  std::int32_t simulator_ = 0;

  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace simview
