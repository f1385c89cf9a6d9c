#include "simview/hub.h"

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/ipc.h"
#include "platform/json.h"

namespace simview {

bool jsonStringField(std::string_view json, std::string_view key, std::string *value) {
  const std::string head = "\"" + std::string(key) + "\":\"";
  std::size_t at = json.find(head);
  if (at == std::string_view::npos) return false;
  at += head.size();
  value->clear();
  while (at < json.size()) {
    const char c = json[at++];
    if (c == '"') return true;
    if (c != '\\') {
      *value += c;
      continue;
    }
    if (at >= json.size()) return false;
    const char e = json[at++];
    switch (e) {
      case 'n': *value += '\n'; break;
      case 'r': *value += '\r'; break;
      case 't': *value += '\t'; break;
      case 'b': *value += '\b'; break;
      case 'f': *value += '\f'; break;
      case 'u': {
        // Only the control characters are escaped this way.
        if (at + 4 > json.size()) return false;
        const unsigned long code = std::strtoul(std::string(json.substr(at, 4)).c_str(), nullptr, 16);
        if (code >= 0x80) return false;
        *value += static_cast<char>(code);
        at += 4;
        break;
      }
      default: *value += e;
    }
  }
  return false;
}

namespace {

// The console shows where the live chart's page is after "Starting MSC...".
constexpr std::string_view kChartLine = "MSC viewer at ";

// Cuts a text so that it does not end inside a UTF-8 sequence; a page
// decodes every event on its own.
std::size_t utf8Cut(const std::string &text, std::size_t from, std::size_t length) {
  if (from + length >= text.size()) return text.size() - from;
  std::size_t end = from + length;
  for (int back = 0; back < 4 && end > from; ++back, --end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
  return end - from;
}

// Only a page on this machine is shown in the chart pane:
// "http://127.0.0.1:<port>/".
bool isChartAddress(const std::string &text) {
  const std::string prefix = "http://127.0.0.1:";
  if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + 2 || text.back() != '/') return false;
  const std::string port = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Hub::Hub() { xPlatformWakePipe(&wakeRead_, &wakeWrite_); }

Hub::~Hub() {
  if (wakeRead_ >= 0) xPlatformCloseFd(wakeRead_);
  if (wakeWrite_ >= 0) xPlatformCloseFd(wakeWrite_);
}

void Hub::wakeRouter() {
  if (wakeWrite_ >= 0) xPlatformWriteSome(wakeWrite_, "x", 1);
}

void Hub::drainWake() {
  char buffer[256];
  while (wakeRead_ >= 0 && xPlatformReadSome(wakeRead_, buffer, sizeof buffer) > 0) {
  }
}

void Hub::stateChanged() {
  ++stamp_;
  wake_.notify_all();
}

void Hub::appendConsole(std::string_view text) {
  if (text_.size() + text.size() > kMaxConsole) {
    // Forget the oldest half, from a line start on.
    std::size_t cut = text_.size() / 2;
    const std::size_t nl = text_.find('\n', cut);
    cut = nl == std::string::npos ? text_.size() : nl + 1;
    text_.erase(0, cut);
    base_ += cut;
  }
  text_.append(text);
  // The live chart's address: a whole line "MSC viewer at <address>".
  for (const char c : text) {
    if (c != '\n') {
      if (lineStart_.size() < 256) lineStart_ += c;
      continue;
    }
    if (lineStart_.rfind(kChartLine, 0) == 0 && isChartAddress(lineStart_.substr(kChartLine.size()))) {
      chart_ = lineStart_.substr(kChartLine.size());
      ++stamp_;
    }
    lineStart_.clear();
  }
  wake_.notify_all();
}

void Hub::output(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (swallowPrompt_) return;
  appendConsole(text);
}

void Hub::ready(std::string panes) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only a JSON object goes into the state event.
  panes_ = !panes.empty() && panes.front() == '{' && panes.back() == '}' ? std::move(panes) : std::string();
  ready_ = true;
  asking_ = false;
  swallowPrompt_ = false;
  // Every stop after a command of the user (and the first prompt) is one the
  // panes show.
  if (onItsWay_ != OnItsWay::query || shownPrompt_) ++stops_;
  shownPrompt_ = false;
  onItsWay_ = OnItsWay::nothing;
  stateChanged();
}

void Hub::answer(int id, std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (id == askedQuery_ && askedQuery_ != 0) {
    // The question was answered and the command has run: the console shows
    // the rest of its output; the page had its answer already.
    const std::size_t blank = text.find(' ');
    const std::size_t from = blank == std::string::npos ? text.size() : blank + 1 + askedShown_;
    if (from < text.size()) appendConsole(std::string_view(text).substr(from));
    askedQuery_ = 0;
    askedShown_ = 0;
    return;
  }
  if (onItsWay_ == OnItsWay::query && queryOnItsWay_ == id && queryAtOnce_) {
    // The monitor answers these from its tables and goes on waiting.
    onItsWay_ = OnItsWay::nothing;
    ready_ = true;
    stateChanged();
  } else if (onItsWay_ == OnItsWay::query && queryOnItsWay_ == id) {
    if (queryShown_) {
      // Shown as typed: the output (after the status) and the prompt.
      const std::size_t blank = text.find(' ');
      appendConsole(blank == std::string::npos ? std::string_view() : std::string_view(text).substr(blank + 1));
      // Its prompt follows: what waits goes after it, so that the console
      // keeps its order.
      shownPrompt_ = true;
    } else {
      // The command ran: the prompt that follows is the query's.
      swallowPrompt_ = true;
    }
    queryOnItsWay_ = 0;
  }
  answers_[id] = std::move(text);
  wake_.notify_all();
}

void Hub::viewAnswer(int id, std::string json) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[id] = std::move(json);
  wake_.notify_all();
}

void Hub::queryAsks(int id, const std::string &printed) {
  std::lock_guard<std::mutex> hold(lock_);
  if (onItsWay_ != OnItsWay::query || queryOnItsWay_ != id || queryAtOnce_) return;
  // Shown as it would have been typed: the command (a shown query's is
  // there already) and what it printed up to its question.
  if (!queryShown_) {
    appendConsole(queryText_);
    appendConsole("\n");
  }
  appendConsole(printed);
  onItsWay_ = OnItsWay::command;
  queryOnItsWay_ = 0;
  askedQuery_ = id;
  askedShown_ = printed.size();
  asking_ = true;
  answers_[id] = "2 " + printed;
  stateChanged();
}

void Hub::simulatorEnded(std::string why) {
  std::lock_guard<std::mutex> hold(lock_);
  if (ended_) return;
  ended_ = true;
  ready_ = false;
  why_ = std::move(why);
  jobs_.clear();
  views_.clear();
  stateChanged();
}

void Hub::setSimulator(std::int32_t pid) {
  std::lock_guard<std::mutex> hold(lock_);
  simulator_ = pid;
}

bool Hub::takeJob(Job *job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (jobs_.empty() || ended_ || onItsWay_ == OnItsWay::query) return false;
  auto chosen = jobs_.begin();
  const auto isQuery = [](const Job &j) { return j.kind == JobKind::query || j.kind == JobKind::shown; };
  if (asking_ && isQuery(*chosen)) {
    // The monitor waits for the answer to its question, and a query can go
    // only once it has its answer: the answer typed after the query goes
    // first, else the two would wait for each other.
    chosen = std::find_if(jobs_.begin(), jobs_.end(), [](const Job &j) { return j.kind == JobKind::command; });
    if (chosen == jobs_.end()) return false;
  }
  Job &next = *chosen;
  if (isQuery(next)) {
    if (!ready_ || onItsWay_ != OnItsWay::nothing) return false;
    onItsWay_ = OnItsWay::query;
    queryOnItsWay_ = next.id;
    queryShown_ = next.kind == JobKind::shown;
    queryAtOnce_ = !next.text.empty() && next.text[0] == '[';
    queryText_ = next.text;
    if (queryShown_) {
      appendConsole(next.text);
      appendConsole("\n");
    }
  } else {
    if (next.kind == JobKind::command) {
      // Echoed as a terminal would, after the prompt.
      appendConsole(next.text);
      appendConsole("\n");
    }
    onItsWay_ = OnItsWay::command;
  }
  // The pages are told when a command makes the simulator busy; a query
  // is over in a moment and their controls stay as they are.
  const bool tell = ready_ && next.kind != JobKind::query && next.kind != JobKind::shown;
  ready_ = false;
  panes_.clear();
  *job = std::move(next);
  jobs_.erase(chosen);
  if (tell) stateChanged();
  return true;
}

void Hub::rememberSignal(std::string name) {
  std::lock_guard<std::mutex> hold(lock_);
  panesSignal_ = std::move(name);
}

std::string Hub::panesSignal() {
  std::lock_guard<std::mutex> hold(lock_);
  return panesSignal_;
}

bool Hub::takeView(Job *job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (views_.empty() || ended_) return false;
  *job = std::move(views_.front());
  views_.pop_front();
  return true;
}

bool Hub::jobWaiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return !jobs_.empty() || !views_.empty();
}

int Hub::submit(JobKind kind, std::string text) {
  int id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_ || stopped_) return 0;
    id = nextId_++;
    // An interrupt goes before everything else that waits.
    Job job{kind, std::move(text), id};
    if (kind == JobKind::view) views_.push_back(std::move(job));
    else if (kind == JobKind::interrupt) jobs_.push_front(std::move(job));
    else jobs_.push_back(std::move(job));
  }
  wakeRouter();
  return id;
}

bool Hub::awaitAnswer(int id, std::string *text, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  const bool came = wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    return answers_.count(id) != 0 || ended_ || stopped_;
  });
  const auto it = answers_.find(id);
  if (!came || it == answers_.end()) {
    // A query that went and does not come back waits for an answer the
    // monitor asks: the user may give it on the command line.
    if (onItsWay_ == OnItsWay::query && queryOnItsWay_ == id) {
      onItsWay_ = OnItsWay::command;
      queryOnItsWay_ = 0;
    }
    // A query that never went is forgotten.
    for (std::deque<Job> *queue : {&jobs_, &views_})
      for (auto j = queue->begin(); j != queue->end(); ++j)
        if (j->id == id) {
          queue->erase(j);
          break;
        }
    return false;
  }
  *text = std::move(it->second);
  answers_.erase(it);
  return true;
}

void Hub::requestQuit() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wakeRouter();
}

bool Hub::quitRequested() {
  std::lock_guard<std::mutex> hold(lock_);
  return quit_;
}

std::string Hub::stateJson() const {
  std::string json = "{\"ready\":";
  json += ready_ ? "true" : "false";
  json += ",\"stop\":" + std::to_string(stops_);
  json += ",\"ended\":";
  json += ended_ ? "true" : "false";
  json += ",\"why\":";
  xAppendJsonString(&json, why_);
  json += ",\"chart\":";
  xAppendJsonString(&json, chart_);
  json += ",\"asking\":";
  json += asking_ ? "true" : "false";
  if (ready_ && !panes_.empty()) json += ",\"panes\":" + panes_;
  json += "}";
  return json;
}

bool Hub::nextEvents(std::uint64_t *at, int *stateStamp, std::string *events, int timeoutMs) {
  events->clear();
  std::unique_lock<std::mutex> hold(lock_);
  const auto changed = [&] { return stopped_ || *at < base_ + text_.size() || *stateStamp != stamp_; };
  wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), changed);
  if (stopped_) return false;
  if (*at < base_ + text_.size()) {
    if (*at < base_) *at = base_;
    const std::size_t from = static_cast<std::size_t>(*at - base_);
    const std::size_t length = utf8Cut(text_, from, kMaxEventText);
    *at += length;
    *events += "event: console\ndata: {\"at\":" + std::to_string(*at) + ",\"text\":";
    xAppendJsonString(events, std::string_view(text_).substr(from, length));
    *events += "}\n\n";
  }
  if (*stateStamp != stamp_) {
    *stateStamp = stamp_;
    *events += "event: state\ndata: " + stateJson() + "\n\n";
  }
  return !events->empty();
}

std::string Hub::consoleFrom(std::uint64_t at, std::uint64_t *end) {
  std::lock_guard<std::mutex> hold(lock_);
  if (at < base_) at = base_;
  *end = base_ + text_.size();
  if (at >= *end) return {};
  return text_.substr(static_cast<std::size_t>(at - base_));
}

void Hub::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
  wake_.notify_all();
}

bool Hub::stopped() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopped_;
}

int Hub::stops() {
  std::lock_guard<std::mutex> hold(lock_);
  return stops_;
}

bool Hub::isReady() {
  std::lock_guard<std::mutex> hold(lock_);
  return ready_;
}

}  // namespace simview
