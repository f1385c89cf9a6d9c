// Captures the kernel's report output for tests.
#pragma once
#include <string>

#include "kernel/hooks.h"
#include "kernel/system.h"

namespace testcapture {

inline std::string &output() {
  static std::string text;
  return text;
}

inline void install() {
  xResetHooks();
  output().clear();
  xHooks.print = [](const char *text) { output() += text; };
  xMonKernel.stopAfterError = 0;
}

// Number of (non-overlapping) occurrences of a text in the output.
inline int count(const std::string &text) {
  int n = 0;
  for (std::size_t at = output().find(text); at != std::string::npos; at = output().find(text, at + text.size()))
    ++n;
  return n;
}

}  // namespace testcapture
