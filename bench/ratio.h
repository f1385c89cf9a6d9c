// Shared by the benchmark programs: a console reporter that keeps the time
// per iteration of every run, so that a program can print its figures as
// ratios against a reference measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // CPU time per iteration (one thread per benchmark: the fair measure on a
  // shared machine) and wall-clock time, by run name ("Name/arg").
  std::map<std::string, double> cpuPerOp;
  std::map<std::string, double> realPerOp;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.iterations <= 0) continue;
      cpuPerOp[r.benchmark_name()] = r.GetAdjustedCPUTime();
      realPerOp[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of run a divided by time of run b (CPU time); negative when either
  // run is missing.
  double ratio(const std::string &a, const std::string &b) const {
    auto x = cpuPerOp.find(a), y = cpuPerOp.find(b);
    if (x == cpuPerOp.end() || y == cpuPerOp.end() || y->second <= 0) return -1.0;
    return x->second / y->second;
  }
};
