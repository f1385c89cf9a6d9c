/*
 * Checks chart text in one pass and cuts batch text into single statements. The reader first turns
 * the whole text into a list, and its own complaints go into the same fault list ahead of the
 * order faults. The pass then remembers which heads, stops, outputs and timer sets it has met and
 * tests each statement against them. A fault does not end the pass, so one mistake can be reported
 * along with its consequences.
 */
#include "mpr_check.h"

#include <map>
#include <set>

#include "charts/mpr_reader.h"

std::vector<std::string> mprCheck(const std::string &text, bool complete) {
  std::vector<std::string> faults;
  std::vector<msc::Statement> list;
  msc::Reader reader([&list](msc::Statement &&s) { list.push_back(std::move(s)); },
                     [&faults](int line, const std::string &message) {
                       faults.push_back("line " + std::to_string(line) + ": " + message);
                     });
  reader.feed(text);
  reader.flush();

  using Kind = msc::StatementKind;
  std::set<std::string> heads, stopped;
  std::set<std::pair<std::string, std::string>> outputs, sets;  // (signal, number)
  // A part of a log has no opening line, so it counts as opened from the start.
  bool opened = !complete, closed = false;
  for (const msc::Statement &s : list) {
    auto fault = [&](const std::string &what) {
      faults.push_back("line " + std::to_string(s.line) + " (" + msc::statementKeyword(s.kind) + "): " + what);
    };
    if (closed) fault("after endmsc");
    switch (s.kind) {
      case Kind::Msc:
        if (opened) fault("a second msc");
        opened = true;
        // This continues the loop over the statements, skipping the instance checks below, which
        // chart-level statements do not need.
        continue;
      case Kind::EndMsc:
        closed = true;
        continue;
      case Kind::Text:
        if (!opened) fault("before msc");
        continue;
      case Kind::InstanceHead:
        if (!opened) fault("before msc");
        // A name may get a new head after its stop; taking it out of the stopped set makes it
        // usable again.
        if (heads.count(s.instance) && !stopped.count(s.instance)) fault("second head of " + s.instance);
        heads.insert(s.instance);
        stopped.erase(s.instance);
        continue;
      default:
        break;
    }
    if (!opened) fault("before msc");
    if (!heads.count(s.instance)) fault("instance " + s.instance + " used before its head");
    if (stopped.count(s.instance)) fault("instance " + s.instance + " used after its stop");
    const std::pair<std::string, std::string> key{s.name, s.number};
    switch (s.kind) {
      case Kind::Out:
      case Kind::In:
        if (s.number.empty()) fault("signal without number");
        if (s.peerKind == msc::PeerKind::Instance && s.peer != "NULL" && !heads.count(s.peer))
          fault("peer " + s.peer + " used before its head");
        // The insert fails if the pair is already there. Pairs are never removed, so a number
        // stays used for its signal even after the input.
        if (s.kind == Kind::Out && !outputs.insert(key).second) fault("message number used twice");
        if (s.kind == Kind::In && !outputs.count(key)) fault("input of a message that was not sent");
        break;
      case Kind::Set:
        if (!s.hasParams) fault("set without its duration");
        if (!sets.insert(key).second) fault("timer number used twice");
        break;
      case Kind::Reset:
      case Kind::Timeout:
        // A reset or timeout leaves the set on record, so a later one for the same timer is
        // accepted too.
        if (!sets.count(key)) fault("a timer that was not set");
        break;
      case Kind::Create:
        if (!heads.count(s.name)) fault("created instance " + s.name + " has no head");
        break;
      case Kind::Stop:
        stopped.insert(s.instance);
        break;
      default:
        break;
    }
  }
  if (complete && !closed) faults.push_back("no endmsc");
  return faults;
}

std::vector<std::string> mprStatements(const std::string &batchText) {
  std::vector<std::string> statements;
  std::string rest = batchText.substr(batchText.find('\n') + 1);
  rest = rest.substr(0, rest.rfind("endmsc;"));
  for (std::size_t at = 0; at < rest.size();) {
    // A statement ends at ";\n", ";\n\n", " */\n" or " */\n\n".
    std::size_t end = rest.find('\n', rest.find(';', at));
    // A line break inside a statement does not end it: the search moves on until the text before
    // the break is a semicolon or a comment's end.
    while (end != std::string::npos && rest.compare(end - 2, 2, "*/") != 0 && rest[end - 1] != ';')
      end = rest.find('\n', end + 1);
    std::string statement = rest.substr(at, end - at);
    at = end + 1;
    // A blank line after the statement belongs to it: "x;\n\n" becomes "x;\n", losing only the
    // last break.
    if (at < rest.size() && rest[at] == '\n') {
      statement += "\n";
      ++at;
    }
    statements.push_back(statement);
  }
  return statements;
}
