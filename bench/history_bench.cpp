// The monitor's history: what it costs a run, and how fast it goes back.
//
//   Go over 200,000 Auth_param signals queued by Output-To commands (the
//   digest system), with the history on against the same run with it off
//   (goal: at most 1.1);
//   after 1,000,000 transitions of a system that runs on by itself (two
//   processes that send one signal back and forth), Back 1 (goal: at most
//   20 ms) and Back-Point 1 (goal: at most 2 s), against the time of the
//   same 1,000,000 transitions; and the memory the history holds then
//   (goal: at most 64 MB).  Runs are timed in processor time, Back in
//   wall-clock time (what the user waits).
//
// The runs go through the kernel's main loop with the monitor's modules
// installed, as in the program, but without its command loop: commands
// are dispatched (and recorded) as the command loop does.  Every figure is
// the median of the runs (--runs N, default 3).
#include <algorithm>
#include <chrono>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "model/digest_request.h"
#include "monitor/console.h"
#include "monitor/history.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/scope.h"
#include "predefined/predefined.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Processor time of the process: the fair measure on a shared machine.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void quiet(const char *) {}

// The monitor on the system that registerModel registers, as the program
// starts it, with the simulation run by the loops below.
void startSystem(void (*registerModel)()) {
  xResetHooks();
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = registerModel;
  xStart(0, nullptr);
  xSetCommandModules(xSimulatorModules());
  xInitMonitor();
  xHooks.print = quiet;
  xMonState.keyboardPolling = 0;
  if (!std::getenv("HISTORY_BENCH_VERBOSE")) ++xOutputMuted;
}

// A command as the command loop runs it, recorded by the history when it
// changes the system.
void command(const std::string &text) {
  xSetCommandLine((text + "\n").c_str());
  char word[xTokenSize];
  const std::int32_t kind = xGetToken(word);
  xCommandNode *node = kind == xxId ? xFindCommand(word, kind) : nullptr;
  if (node && xHistoryRecords(static_cast<xCmd>(node->number))) {
    const xScope scope = xCurrentScope;
    const xTime now = xSysD.Now;
    const Clock::time_point start = Clock::now();
    xBeginInputCapture();
    node->action(word, node);
    xHistoryCommand(xEndInputCapture(), scope, now, start);
  } else if (node) {
    node->action(word, node);
  }
  xClearLine();
}

// Main-loop steps until nothing is ready and no timer is due, or `limit`.
long run(long limit) {
  long steps = 0;
  while (steps < limit && (!xInstanceListEmpty(&xSysD.readyQueue) || xFirstTimer())) {
    xMainLoopStep();
    ++steps;
  }
  return steps;
}

constexpr long kQueued = 200000;
const std::string kAuth =
    "Output-To Auth_param 'alice' 'example.org' 'secret' 'REGISTER' 'example.com' 'nonce' digest_request";

// The time of Go over the queued signals, on the digest system started
// once (a history switched on starts anew at the system as it is).
double goOverQueue(bool history) {
  command(history ? "Set-History on" : "Set-History off");
  for (long i = 0; i < kQueued; ++i) command(kAuth);
  xHistoryResume();
  const std::size_t before = xHistoryNow().snapshots;
  const std::int64_t snapshotNs = xHistoryNow().snapshotNs;
  const double start = cpuNow();
  const long steps = run(kQueued + 10);
  const double t = cpuNow() - start;
  if (history)
    std::printf("  snapshots taken during Go: %zu, %.1f ms\n", xHistoryNow().snapshots - before,
                static_cast<double>(xHistoryNow().snapshotNs - snapshotNs) * 1e-6);
  if (steps != kQueued) std::fprintf(stderr, "Go ran %ld steps, not %ld\n", steps, kQueued);
  return t;
}

// Two processes that send Ball back and forth for ever.
kit::Model &pingPong() {
  static kit::Model *m = [] {
    auto *model = new kit::Model;
    xSignalNode *ball = model->signal("Ball");
    kit::Process &a = model->process("A");
    kit::Process &b = model->process("B", {.initialInstances = 0});
    a.state("play");
    a.start().create(b).output(ball, kit::toOffspring).nextstate("play");
    a.input("play", ball).output(ball, kit::toSender).nextstate("play");
    b.state("play");
    b.start().nextstate("play");
    b.input("play", ball).output(ball, kit::toSender).nextstate("play");
    model->route("ab", a, b.node(), {ball});
    model->route("ba", b, a.node(), {ball});
    model->prepare();
    return model;
  }();
  return *m;
}

constexpr long kTransitions = 1000000;

struct Figures {
  double run = 0, back1 = 0, backToPoint1 = 0, megabytes = 0;
  bool same = false;
};

Figures millionTransitions() {
  Figures f;
  const double cpu = cpuNow();
  run(kTransitions);
  f.run = cpuNow() - cpu;
  Clock::time_point start;
  const xHistoryFigures h = xHistoryNow();
  f.megabytes = static_cast<double>(h.bytes) / (1 << 20);
  start = Clock::now();
  command("Back 1");
  f.back1 = seconds(start, Clock::now());
  start = Clock::now();
  command("Back-Point 1");
  f.backToPoint1 = seconds(start, Clock::now());
  f.same = xHistoryNow().current == 1 && h.last - h.first >= kTransitions;
  return f;
}

// Runs a part of the benchmark in a child process of its own, on a system
// started there (one system per process: the model's tables are static).
template <typename Part>
void inChild(Part part) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    part();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  inChild([runs] {
    startSystem(xRegisterDigestRequest);
    run(10);  // the start transition
    std::vector<double> ratio;
    for (int r = 0; r < runs; ++r) {
      // Alternating, so that a busy machine weighs on both alike.
      const double a = goOverQueue(false);
      const double b = goOverQueue(true);
      ratio.push_back(b / a);
      std::printf("run %d: Go over %ld queued signals: history off %.3f s, on %.3f s (processor time)\n", r + 1, kQueued, a, b);
    }
    std::printf("Go over %ld queued Auth_param signals, history on / off = %.3f (goal <= 1.1)\n", kQueued,
                median(ratio));
  });
  inChild([runs] {
    pingPong();
    startSystem(kit::Model::registerCurrent);
    std::vector<double> back1, backTo1, perRun1, perRunTo1, megabytes;
    for (int r = 0; r < runs; ++r) {
      command("Set-History on");
      const Figures f = millionTransitions();
      back1.push_back(f.back1);
      backTo1.push_back(f.backToPoint1);
      perRun1.push_back(f.back1 / f.run);
      perRunTo1.push_back(f.backToPoint1 / f.run);
      megabytes.push_back(f.megabytes);
      std::printf("run %d: %ld transitions %.3f s; Back 1 %.2f ms, Back-Point 1 %.2f ms; history %.1f MB%s\n",
                  r + 1, kTransitions, f.run, f.back1 * 1e3, f.backToPoint1 * 1e3, f.megabytes,
                  f.same ? "" : " (the points were not all kept)");
      command("Set-History off");
    }
    std::printf("Back 1 after %ld transitions: %.2f ms = %.4f of the run (goal <= 20 ms)\n", kTransitions,
                median(back1) * 1e3, median(perRun1));
    std::printf("Back-Point 1 after %ld transitions: %.2f ms = %.4f of the run (goal <= 2 s)\n", kTransitions,
                median(backTo1) * 1e3, median(perRunTo1));
    std::printf("history of %ld transitions: %.1f MB (goal <= 64 MB)\n", kTransitions, median(megabytes));
  });
  return 0;
}
