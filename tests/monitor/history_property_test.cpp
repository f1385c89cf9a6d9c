// The history against Save-State, over random command scripts on the
// digest system and on the test-kit models: the state saved after command
// m of a script is the state saved after going back to its point from the
// end of the script, byte for byte; and the state saved after command n is
// the one found going forward again from there.
//
// A script is run twice in a fresh simulator.  The first run saves the
// state after every command and prints the point it is at; the second runs
// the same script (the simulation is deterministic) and then moves back
// and forward between the points of chosen pairs, saving the state at
// each.  The scripts mix running (transitions to their end and stopped
// inside procedures), timers, commands that change the system (typed whole
// or answered at their questions), Restore-State, Create and Stop, owned
// data, and the history's own Back and Redo.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_run.h"

namespace {

struct Model {
  const char *name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> commands;  // the pool the scripts draw from
};

const std::string kAuth = "Output-To Auth_param 'alice' 'example.org' 'secret' 'REGISTER' 'example.com' 'nonce' digest_request";

std::vector<Model> models() {
  const std::vector<std::string> common = {"Save-State keep.sta", "Restore-State keep.sta", "Back", "Back 3",
                                           "Redo", "Redo 2"};
  std::vector<Model> all = {
      {"digest", SDLSIM_PATH, {"-noqdr"},
       {kAuth, kAuth, "Output-To Auth_param 'bob' 'r' 'pw' 'INVITE' 'u' 'n2' digest_request", "Next-Transition",
        "Next-Transition", "Go", "Next-Symbol", "Next-Symbol 9", "Step-Symbol 4", "Step-Statement 30", "Finish",
        "Assign-Value MD_index 3", "Assign-Value\ndigest_uri_value\n'sip:x'", "Create digest_request null",
        "Create\ndigest_request\nnull", "Stop digest_request:2", "Proceed-Until 3", "Nextstate - wait_signal",
        "Rearrange-Ready-Queue 2 1", "Remove-Signal-Instance digest_request:1 1", "Up", "Set-Scope digest_request:1"}},
      {"create", KIT_SDLSIM_PATH, {"create", "-noqdr"},
       {"Next-Transition", "Next-Transition", "Go", "Next-Symbol", "Next-Symbol 2",
        "Output-Internal Ping Child:1 Parent:1", "Output-Internal Ping Child:2 Parent:1", "Create Child null",
        "Create Parent null", "Stop Child:1", "Stop Parent:1", "Rearrange-Ready-Queue 2 1"}},
      {"ticker", KIT_SDLSIM_PATH, {"ticker", "-noqdr"},
       {"Next-Transition", "Next-Transition", "Proceed-To-Timer", "Proceed-Until 4", "Next-Symbol",
        "Set-Timer Tick 3", "Reset-Timer Tick", "Create Ticker null", "Stop Ticker:1", "Nextstate - ticking"}},
      {"export", KIT_SDLSIM_PATH, {"export", "-noqdr"},
       {"Go", "Next-Transition", "Next-Symbol", "Next-Symbol 2", "Set-Scope Counter", "Assign-Value count 9",
        "Set-Scope Keeper Store", "Assign-Value level 2", "Create Counter null", "Stop Counter:1"}},
      {"owned", KIT_SDLSIM_PATH, {"owned", "-noqdr"},
       {"Output-Internal Grow Holder:1 Holder:1", "Output-Internal Grow Holder:1 Holder:1",
        "Output-Internal Shrink Holder:1 Holder:1", "Next-Transition", "Next-Transition", "Go", "Next-Symbol",
        "Set-Scope Holder:1", "Assign-Value list Null", "Assign-Value count 7", "Create Holder null",
        "Stop Holder:1"}},
  };
  for (Model &m : all) m.commands.insert(m.commands.end(), common.begin(), common.end());
  return all;
}

std::string fileText(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Output {
  std::string text;
  bool ok = false;
};

Output run(const Model &model, const std::filesystem::path &dir, const std::string &input) {
  Output out;
  const childrun::Result r = childrun::run({.program = model.program,
                                            .args = model.args,
                                            .dir = dir,
                                            .input = input,
                                            .timeoutMs = 60000,
                                            .onLine = [&](const std::string &line, pid_t) {
                                              out.text += line + "\n";
                                              return std::string();
                                            }});
  out.ok = r.ended && !r.signalled && r.status == 0;
  return out;
}

std::vector<long> pointsOf(const std::string &output) {
  static const std::regex at("At point ([0-9]+) of");
  std::vector<long> points;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), at); it != std::sregex_iterator(); ++it)
    points.push_back(std::stol((*it)[1]));
  return points;
}

TEST(HistoryProperty, BackAndForwardFindTheStatesSavedOnTheWay) {
  std::mt19937 random(20261218);
  std::size_t pairsChecked = 0, movesOverStops = 0;
  for (const Model &model : models()) {
    for (int trial = 0; trial < 10; ++trial) {
      childrun::TempDir dir;
      const std::size_t length = 8 + random() % 14;
      std::vector<std::string> script;
      for (std::size_t i = 0; i < length; ++i) script.push_back(model.commands[random() % model.commands.size()]);
      std::string input = "Set-Trace 6\n";
      for (std::size_t i = 0; i < length; ++i)
        input += script[i] + "\nSave-State s" + std::to_string(i) + ".sta\nList-History 0\n";
      const Output first = run(model, dir.path(), input + "Exit\n");
      ASSERT_TRUE(first.ok) << model.name << "\n" << input;
      const std::vector<long> points = pointsOf(first.text);
      ASSERT_EQ(points.size(), length) << model.name << "\n" << first.text;

      // A state saved after command m can be found again only when the
      // history never went below its point afterwards (a change after a
      // step back drops the points ahead).
      std::vector<std::size_t> valid;
      for (std::size_t m = 0; m < length; ++m) {
        bool kept = true;
        for (std::size_t j = m + 1; j < length; ++j) kept = kept && points[j] >= points[m];
        if (kept) valid.push_back(m);
      }
      if (valid.size() < 2) continue;
      std::string moves;
      std::vector<std::pair<std::size_t, std::size_t>> pairs;
      for (int k = 0; k < 6; ++k) {
        std::size_t m = valid[random() % valid.size()], n = valid[random() % valid.size()];
        if (m > n) std::swap(m, n);
        pairs.emplace_back(m, n);
        const std::string tag = std::to_string(k);
        moves += "Back-Point " + std::to_string(points[m]) + "\nSave-State b" + tag + ".sta\n";
        moves += k % 2 ? "Back-Point " + std::to_string(points[n]) : "Redo " + std::to_string(points[n] - points[m]);
        moves += "\nSave-State f" + tag + ".sta\n";
      }
      // A fresh directory: the script's own files (keep.sta) must not be
      // there before it runs.
      childrun::TempDir again;
      const Output second = run(model, again.path(), input + moves + "Exit\n");
      ASSERT_TRUE(second.ok) << model.name;
      std::vector<long> secondPoints = pointsOf(second.text);
      secondPoints.resize(std::min(secondPoints.size(), points.size()));
      ASSERT_EQ(secondPoints, points) << model.name << ": the same script ran differently";
      EXPECT_EQ(second.text.find("could not run"), std::string::npos) << model.name << "\n" << second.text;
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [m, n] = pairs[k];
        // A command that asks on took the Save-State line as its answer:
        // nothing was saved there.
        const std::string atM = fileText(again.path() / ("s" + std::to_string(m) + ".sta"));
        const std::string atN = fileText(again.path() / ("s" + std::to_string(n) + ".sta"));
        if (atM.empty() || atN.empty()) continue;
        const std::string back = fileText(again.path() / ("b" + std::to_string(k) + ".sta"));
        const std::string forward = fileText(again.path() / ("f" + std::to_string(k) + ".sta"));
        EXPECT_TRUE(back == atM) << model.name << ": back to point " << points[m] << " after command " << m
                                 << "\n--- script\n" << input + moves << "--- saved\n" << atM << "--- found\n" << back;
        EXPECT_TRUE(forward == atN) << model.name << ": forward to point " << points[n] << " after command " << n
                                    << "\n--- script\n" << input + moves << "--- saved\n" << atN << "--- found\n"
                                    << forward;
        const std::string &saved = atM;
        ++pairsChecked;
        if (saved.find("InTransition 1") != std::string::npos) ++movesOverStops;
      }
    }
  }
  // The scripts reach the cases they are for.
  EXPECT_GT(pairsChecked, 150u);
  EXPECT_GT(movesOverStops, 0u) << "no pair ended inside a stopped transition";
}

}  // namespace
