// Throughput as a user sees it: whole runs of sdlsim (trace 0) that read an
// include file of N Output-To lines, each queuing one Auth_param signal for
// digest_request, and then run them all with Go.  Three runs per N, each
// repeated and the least CPU time kept:
//
//   start   Next-Transition, Quit                  (start-up and exit)
//   read    start + Include-File of the N lines
//   go      read + Go
//
// read - start is the cost of reading and queuing the lines, go - read the
// cost of the N transitions.  The read run is also taken whole, as a user
// timing sdlsim from outside sees it: its CPU time, start-up and exit
// included, per line.  The reference is the plain loop of the model
// benchmark (the same work of one transition without the kernel), timed in
// this process before the runs of each N and after the last, the least of
// all kept: a burst of load on a shared machine while it is timed would
// otherwise make it slow and the ratios look better than they are.  Printed per N: microseconds per line and
// per transition, their ratios to the plain loop, and how the per-line
// costs grow from the smallest N to the largest.
//
//   throughput_bench [sdlsim path] [N ...]      (default N: 5000 50000 200000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "plain_digest.h"

#ifndef SDLSIM_PATH
#define SDLSIM_PATH "sdlsim"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char *kLine =
    "Output-To Auth_param ('u000000000000001', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce') "
    "digest_request\n";

// CPU microseconds of one plain-loop transition on the same six texts; the
// least of several rounds.
double plainMicroseconds() {
  const char *const params[6] = {"u000000000000001", "realm", "pw", "REGISTER", "example.com", "nonce"};
  PlainDigest plain;
  constexpr long kRounds = 200000;
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    const double start = ownCpuSeconds();
    for (long i = 0; i < kRounds; ++i) plain.run(params);
    best = std::min(best, (ownCpuSeconds() - start) * 1e6 / kRounds);
  }
  return best;
}

// Least CPU seconds of `repeats` runs of sdlsim on the given input text.
double leastRun(const std::string &program, const fs::path &dir, const std::string &name, const std::string &text,
                int repeats) {
  const fs::path input = dir / (name + ".in");
  std::ofstream(input) << text;
  double best = 1e30;
  for (int k = 0; k < repeats; ++k) {
    const double cpu = runSimulator(program, dir, input, dir / (name + ".out"));
    if (cpu < 0) return -1;
    best = std::min(best, cpu);
  }
  return best;
}

struct Figures {
  long lines;
  double readPerLine;   // microseconds
  double goPerSignal;   // microseconds
  double wholePerLine;  // microseconds: the whole read run's CPU time per line
};

}  // namespace

int main(int argc, char **argv) {
  const std::string program = fs::absolute(argc > 1 ? argv[1] : SDLSIM_PATH).string();
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {5000, 50000, 200000};
  const fs::path dir = fs::temp_directory_path() / ("throughput_bench." + std::to_string(getpid()));
  fs::create_directories(dir);

  const std::string start = "Next-Transition\nSet-Trace 0\n";
  const std::string quit = "Quit\ny\n";
  std::vector<Figures> figures;
  double plain = 1e30;
  for (const long n : sizes) {
    plain = std::min(plain, plainMicroseconds());
    {
      std::ofstream include(dir / "lines.com");
      for (long i = 0; i < n; ++i) include << kLine;
    }
    // Short runs are repeated more often: their time per line is the
    // difference of whole-process times that vary by a millisecond or so.
    const int repeats = n <= 5000 ? 15 : n <= 50000 ? 7 : 3;
    const double t0 = leastRun(program, dir, "start", start + quit, repeats);
    const double t1 = leastRun(program, dir, "read", start + "Include-File lines.com\n" + quit, repeats);
    const double t2 = leastRun(program, dir, "go", start + "Include-File lines.com\nGo\n" + quit, repeats);
    if (t0 < 0 || t1 < 0 || t2 < 0) {
      std::fprintf(stderr, "sdlsim failed (%s)\n", program.c_str());
      fs::remove_all(dir);
      return 1;
    }
    figures.push_back({n, (t1 - t0) * 1e6 / static_cast<double>(n), (t2 - t1) * 1e6 / static_cast<double>(n),
                       t1 * 1e6 / static_cast<double>(n)});
  }
  plain = std::min(plain, plainMicroseconds());
  fs::remove_all(dir);

  std::printf("plain loop                        %.3f us per digest (CPU)\n", plain);
  for (const Figures &f : figures) {
    std::printf("%7ld lines  Output-To line %.3f us = %.2f x plain (goal <= 3)   Go %.3f us per signal = %.2f x "
                "plain (goal <= 1.5)\n",
                f.lines, f.readPerLine, f.readPerLine / plain, f.goPerSignal, f.goPerSignal / plain);
    std::printf("%7ld lines  whole sdlsim reading the include file: %.3f us CPU per line = %.2f x plain (goal <= 3)\n",
                f.lines, f.wholePerLine, f.wholePerLine / plain);
  }
  if (figures.size() > 1) {
    const Figures &small = figures.front(), &large = figures.back();
    std::printf("per-line cost at %ld / at %ld lines: Output-To line %.2f, Go %.2f (goal <= 1.5)\n", large.lines,
                small.lines, large.readPerLine / small.readPerLine, large.goPerSignal / small.goPerSignal);
  }
  return 0;
}
