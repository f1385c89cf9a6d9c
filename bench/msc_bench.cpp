// msc2svg's cost per event as the chart grows, and its peak memory.
//
// Time: reading, laying out and writing as SVG a generated chart in the MSC
// log's form (30 instances) of 100, 1,000 and 10,000 events, in process;
// reported as time per event and the ratio of the 10,000-event run to the
// 100-event run (goal: at most 2, no quadratic layout).
//
// Memory: the msc2svg program run on charts of 10,000, 40,000 and 160,000
// events; reported as peak resident size and the growth per event between
// the sizes (linear growth: about the same per event in both steps).
//
//   msc_bench [benchmark options]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mpr_generate.h"
#include "charts/chart.h"
#include "charts/mpr_reader.h"
#include "charts/svg.h"
#include "ratio.h"

#ifndef MSC2SVG_PATH
#define MSC2SVG_PATH "msc2svg"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kInstances = 30;

void BM_Msc2svgPerEvent(benchmark::State &state) {
  const int events = static_cast<int>(state.range(0));
  const std::string text = mscgen::generateChart(events, kInstances, 11);
  std::size_t bytes = 0;
  for (auto _ : state) {
    msc::Chart chart;
    msc::Reader reader([&](msc::Statement &&s) { chart.add(s); },
                       [&](int line, const std::string &m) { chart.report(line, m); });
    reader.feed(text);
    reader.flush();
    std::string svg;
    msc::writeSvg(chart, &svg);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.SetItemsProcessed(state.iterations() * events);
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Msc2svgPerEvent)->Arg(100)->Arg(1000)->Arg(10000);

// Peak resident size (KiB) of one msc2svg run on a chart file, or -1.
long peakKiB(const fs::path &input, const fs::path &output) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(MSC2SVG_PATH, MSC2SVG_PATH, input.c_str(), output.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return u.ru_maxrss;
}

void memoryGrowth() {
  const fs::path dir = fs::temp_directory_path() / ("msc_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  const int sizes[] = {10000, 40000, 160000};
  long peak[3] = {};
  for (int i = 0; i < 3; ++i) {
    const fs::path in = dir / ("chart" + std::to_string(sizes[i]) + ".mpr");
    std::ofstream(in, std::ios::binary) << mscgen::generateChart(sizes[i], kInstances, 11);
    peak[i] = peakKiB(in, dir / "chart.svg");
  }
  fs::remove_all(dir);
  std::printf("\nmsc2svg peak memory (whole program):\n");
  for (int i = 0; i < 3; ++i) std::printf("  %7d events: %8ld KiB\n", sizes[i], peak[i]);
  if (peak[0] < 0 || peak[1] < 0 || peak[2] < 0) {
    std::printf("  (a run failed)\n");
    return;
  }
  const double first = static_cast<double>(peak[1] - peak[0]) * 1024 / (sizes[1] - sizes[0]);
  const double second = static_cast<double>(peak[2] - peak[1]) * 1024 / (sizes[2] - sizes[1]);
  std::printf("  growth per event: %.0f bytes (10k to 40k), %.0f bytes (40k to 160k); ratio %.2f (linear: about 1)\n",
              first, second, first > 0 ? second / first : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ratio = reporter.ratio("BM_Msc2svgPerEvent/10000", "BM_Msc2svgPerEvent/100") / 100.0;
  std::printf("\nmsc2svg time per event, 10,000 events against 100 events: %.2fx (goal: at most 2x)\n", ratio);
  memoryGrowth();
  benchmark::Shutdown();
  return 0;
}
