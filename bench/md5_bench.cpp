// MDString throughput against OpenSSL's MD5, on the same inputs in the same
// run.
//
//   MDString/N   our MD5 over an N-byte zero-terminated text
//   OpenSSL/N    OpenSSL's MD5 over the same N bytes
//
// After the run the throughput ratio MDString / OpenSSL is printed for
// 64 bytes and 1 MiB (goal: at least 0.8), from CPU time, since the
// machine may be shared and both sides run on one thread.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "model/md5.h"
#include "ratio.h"

namespace {

// n non-zero bytes followed by the terminating zero.
std::vector<unsigned char> input(std::size_t n) {
  std::vector<unsigned char> text(n + 1);
  unsigned x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    text[i] = static_cast<unsigned char>(1 + (x >> 16) % 255);
  }
  text[n] = 0;
  return text;
}

void OurMDString(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> text = input(n);
  unsigned char digest[16];
  for (auto _ : state) {
    MDString(text.data(), digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(OurMDString)->Name("MDString")->Arg(64)->Arg(1 << 20);

void OpenSslMd5(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> text = input(n);
  unsigned char digest[16];
  for (auto _ : state) {
    MD5(text.data(), n, digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(OpenSslMd5)->Name("OpenSSL")->Arg(64)->Arg(1 << 20);


}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *size : {"64", "1048576"}) {
    const double r = reporter.ratio(std::string("OpenSSL/") + size, std::string("MDString/") + size);
    if (r >= 0)
      std::printf("MD5 of %s bytes: MDString throughput / OpenSSL throughput = %.2f (goal >= 0.8)\n", size, r);
  }
  benchmark::Shutdown();
  return 0;
}
