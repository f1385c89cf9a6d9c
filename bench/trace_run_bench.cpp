// Whole-run timing of the textual trace: sdlsim receives N Auth_param
// signals from an include file of Output-To lines, then Go, once with trace
// 0 and once with trace 6, standard output written to a file.  Reported: CPU
// microseconds per signal for both runs, and beside them the time a plain
// buffered writer (fputs per line, no flush per line) needs to write the
// same text as the trace-6 run produced; the ratio compares the cost that
// tracing adds with that reference.
//
//   trace_run_bench [signals] [sdlsim path]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

#ifndef SDLSIM_PATH
#define SDLSIM_PATH "sdlsim"
#endif

namespace fs = std::filesystem;

namespace {

// Writes the text of a file line by line through a buffered FILE (fwrite per
// line, no flush), as a plain program would; the file is read in large
// chunks outside the timed part.  Returns the CPU seconds of the writing and
// the number of lines.
double plainWriter(const fs::path &source, const fs::path &output, std::size_t *lineCount) {
  std::ifstream in(source, std::ios::binary);
  std::FILE *f = std::fopen(output.c_str(), "w");
  if (!in || !f) return -1;
  std::vector<char> chunk(std::size_t{64} << 20);
  std::string carry;
  double seconds = 0;
  *lineCount = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    std::string text = carry;
    text.append(chunk.data(), got);
    const double start = ownCpuSeconds();
    std::size_t from = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
      std::fwrite(text.data() + from, 1, nl + 1 - from, f);
      from = nl + 1;
      ++*lineCount;
    }
    seconds += ownCpuSeconds() - start;
    carry = text.substr(from);
  }
  const double start = ownCpuSeconds();
  std::fwrite(carry.data(), 1, carry.size(), f);
  std::fclose(f);
  return seconds + ownCpuSeconds() - start;
}

}  // namespace

int main(int argc, char **argv) {
  const long signals = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const std::string program = fs::absolute(argc > 2 ? argv[2] : SDLSIM_PATH).string();
  const fs::path dir = fs::temp_directory_path() / ("trace_run_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream include(dir / "signals.com");
    for (long i = 0; i < signals; ++i)
      include << "Output-To Auth_param 'alice@example.com' 'example.org' 'secret' 'REGISTER' 'example.com' 'n"
              << i << "' digest_request\n";
  }
  double cpu[2] = {0, 0};
  const int levels[2] = {0, 6};
  for (int k = 0; k < 2; ++k) {
    const fs::path input = dir / ("run" + std::to_string(levels[k]) + ".in");
    std::ofstream(input) << "Next-Transition\nSet-Trace " << levels[k] << "\nInclude-File signals.com\nGo\nQuit\ny\n";
    cpu[k] = runSimulator(program, dir, input, dir / ("trace" + std::to_string(levels[k]) + ".txt"));
    if (cpu[k] < 0) {
      std::fprintf(stderr, "sdlsim failed (%s)\n", program.c_str());
      return 1;
    }
  }
  const std::uintmax_t bytes = fs::file_size(dir / "trace6.txt");
  std::size_t lines = 0;
  const double plain = plainWriter(dir / "trace6.txt", dir / "plain.txt", &lines);
  const double perSignal0 = cpu[0] * 1e6 / static_cast<double>(signals);
  const double perSignal6 = cpu[1] * 1e6 / static_cast<double>(signals);
  const double perSignalPlain = plain * 1e6 / static_cast<double>(signals);
  std::printf("signals                          %ld\n", signals);
  std::printf("trace-6 text                     %.1f MB, %zu lines\n", static_cast<double>(bytes) / 1e6, lines);
  std::printf("trace 0 run                      %.2f us/signal (CPU)\n", perSignal0);
  std::printf("trace 6 run                      %.2f us/signal (CPU)\n", perSignal6);
  std::printf("plain writer, same text          %.2f us/signal (CPU)\n", perSignalPlain);
  std::printf("tracing cost / plain writer      %.2f (trace 6 - trace 0 against the writer; limit 3)\n",
              (perSignal6 - perSignal0) / perSignalPlain);
  fs::remove_all(dir);
  return 0;
}
