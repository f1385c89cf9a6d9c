// Checks on the operator-error reports of the predefined operators.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture.h"
#include "kernel/alloc.h"
#include "kernel/report.h"

namespace testreports {

// The operator-error block with both texts, the operator first.
inline std::string operatorBlock(const char *reason, const char *op) {
  return std::string(xErrorHead) + "\nError in SDL Operator:\n  " + op + "\n  " + reason + "\n";
}

// Exactly one report was printed, with these texts; then the capture starts
// afresh so the next case is reported too.
inline void expectOneReport(const char *reason, const char *op) {
  EXPECT_EQ(testcapture::count(operatorBlock(reason, op)), 1) << testcapture::output();
  EXPECT_EQ(testcapture::count("ERROR"), 1) << testcapture::output();
  testcapture::install();
}

inline void expectNoReport() {
  EXPECT_EQ(testcapture::output(), "");
  testcapture::install();
}

// Either of the above: reason null means no report.
inline void expectReport(const char *reason, const char *op) {
  if (reason)
    expectOneReport(reason, op);
  else
    expectNoReport();
}

// A heap Charstring with the given marker.
inline char *text(const char *s, char marker = 'T') {
  const std::size_t n = std::strlen(s);
  char *t = static_cast<char *>(xAlloc(n + 2));
  t[0] = marker;
  std::memcpy(t + 1, s, n + 1);
  return t;
}
inline std::string str(const char *t) { return t && t[0] ? std::string(t + 1) : std::string(); }

}  // namespace testreports
