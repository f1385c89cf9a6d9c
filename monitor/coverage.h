// Coverage: the coverage file built from the counters the kernel keeps
// (profiling summary and detailed table), the symbol coverage figure,
// clearing the counters, and the coverage viewer.
#pragma once
#include <string>
#include <vector>

#include "monitor/commands.h"

// The whole coverage file: the profiling section, then the details section.
std::string xCoverageText();
// Percentage of the counted symbols of the program executed at least once
// (0 when the program has no counted symbol).
double xSymbolCoverage();
// Sets every coverage counter to 0 (the longest input port stays).
void xClearCoverage();
// All coverage counters, and the same given back: the history keeps them
// as they are while it runs recorded points again (coverage is the
// user's measure of the run, not a part of the system).
std::vector<std::int32_t> xCoverageCounters();
void xSetCoverageCounters(const std::vector<std::int32_t> &values);

// The rows of the coverage commands.
xCommandRows xCoverageCommands();
