// The digest_request transition with a batch MSC log at symbol level 2
// writing to a file, against a plain buffered writer writing the same
// statements to a file in the same run.
//
//   TransitionNoLog        one Auth_param transition, no log
//   TransitionBatchLog     the same with the batch log at symbol level 2
//   PlainWriter            the statements of one logged transition, each
//                          written with fwrite and a newline
//
// After the run the ratio logged transition / plain writer is printed
// (medians of repeated runs; goal: at most 2), and the log's own share
// (logged - unlogged) / plain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "msc/msc_log.h"
#include "platform/platform.h"
#include "predefined/charstring.h"
#include "predefined/predefined.h"
#include "ratio.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::temp_directory_path() / ("msc_bench_" + std::to_string(xPlatformProcessId()));

SDL_Charstring heapText(const char *s) { return xCharstringFromChars(s, static_cast<std::int32_t>(std::strlen(s))); }

xProcessInstance *startModel() {
  xResetHooks();
  xResetMscLog();
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(0, nullptr);
  xMainLoopStep();  // start transition
  return yProcess_digest_request.activeList;
}

void transition(xProcessInstance *instance) {
  auto *s = reinterpret_cast<ySignal_Auth_param *>(xAllocSignal(&ySignal_Auth_param_node, instance->Self, xEnvPId));
  s->Param1 = heapText("alice@example.com");
  s->Param2 = heapText("example.org");
  s->Param3 = heapText("secret");
  s->Param4 = heapText("REGISTER");
  s->Param5 = heapText("example.com");
  s->Param6 = heapText("0123456789abcdef");
  xOutput(&s->k, nullptr);
  xMainLoopStep();
}

// Both writers get the same stdio buffering (64 KiB).
xPlatformFile *openFile(const char *name) {
  fs::create_directories(kDir);
  return xPlatformFileOpen((kDir / name).c_str(), xFileMode::Write);
}

void TransitionNoLog(benchmark::State &state) {
  xProcessInstance *instance = startModel();
  for (auto _ : state) transition(instance);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TransitionNoLog);

void TransitionBatchLog(benchmark::State &state) {
  xProcessInstance *instance = startModel();
  xStartBatchMscLog(2, openFile("log.mpr"), false, "log.mpr");
  for (auto _ : state) transition(instance);
  xStopMscLog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TransitionBatchLog);

// The statements of one logged transition, as the log wrote them.
std::vector<std::string> statementsOfOneTransition() {
  xProcessInstance *instance = startModel();
  xStartBatchMscLog(2, openFile("one.mpr"), false, "one.mpr");
  const auto before = [] {
    std::ifstream in(kDir / "one.mpr");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::fflush(nullptr);
  const std::size_t start = before().size();
  transition(instance);
  xStopMscLog();
  std::string text = before().substr(start);
  text = text.substr(0, text.rfind("endmsc;"));
  // One statement per record: split at the newline that ends each
  // statement (";\n" or " */\n"); the newline itself is added back by the
  // writer.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    while (end != std::string::npos && !(end >= 2 && (text.compare(end - 2, 2, "*/") == 0 || text[end - 1] == ';')))
      end = text.find('\n', end + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 1;
    if (at < text.size() && text[at] == '\n') {
      out.back() += "\n";
      ++at;
    }
  }
  return out;
}

void PlainWriter(benchmark::State &state) {
  const std::vector<std::string> statements = statementsOfOneTransition();
  fs::create_directories(kDir);
  std::FILE *f = std::fopen((kDir / "plain.mpr").c_str(), "w");
  if (!f) return;
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  for (auto _ : state) {
    for (const std::string &s : statements) {
      std::fwrite(s.data(), 1, s.size(), f);
      std::fputc('\n', f);
    }
  }
  std::fclose(f);
  state.counters["statements"] = static_cast<double>(statements.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainWriter);

}  // namespace

int main(int argc, char **argv) {
  // The machine is shared: the three runs are repeated in random order and
  // compared by their medians, so that a burst of load on one of them does
  // not decide the figure.  Flags given on the command line come later and
  // win.
  std::vector<char *> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=9";
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto median = [&reporter](const char *a, const char *b) {
    const double r = reporter.ratio(std::string(a) + "_median", std::string(b) + "_median");
    return r >= 0 ? r : reporter.ratio(a, b);
  };
  const double logged = median("TransitionBatchLog", "PlainWriter");
  const double unlogged = median("TransitionNoLog", "PlainWriter");
  if (logged >= 0 && unlogged >= 0) {
    std::printf("logged transition / plain writer = %.2f (goal <= 2)\n", logged);
    std::printf("the log's own share (logged - unlogged) / plain writer = %.2f\n", logged - unlogged);
  }
  std::error_code ec;
  fs::remove_all(kDir, ec);
  benchmark::Shutdown();
  return 0;
}
