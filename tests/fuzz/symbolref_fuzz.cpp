// Fuzz target of the symbol references: arbitrary text parsed as a
// reference, and the same text answered to the reference question of
// Breakpoint-At (copied from the line, parsed, searched for in the digest
// model's units), followed by the breakpoint-command question.  The first
// byte chooses whether the parser reports its messages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/hooks.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/breakpoints.h"
#include "monitor/input.h"
#include "predefined/predefined.h"

namespace {
void quietPrint(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool ready = [] {
    std::freopen("/dev/null", "w", stdout);
    xResetHooks();
    xHooks.print = quietPrint;
    xHooks.registerPredefined = xRegisterPredefined;
    xHooks.registerModel = xRegisterDigestRequest;
    xStart(0, nullptr);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const bool report = (data[0] & 1) != 0;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  for (char &c : text)
    if (c == '\0') c = ' ';
  if (text.size() > 9999) text.resize(9999);

  xSymbolRefParts parts;
  xParseSymbolRef(text.c_str(), &parts, report);

  // As a typed answer: the lexer reads the text as an internal string, so
  // a question at its end gets end of input instead of waiting for a line.
  xBeginInternalString(text.c_str());
  std::string typed;
  xEntityNode *unit = nullptr;
  std::int32_t number = -1;
  if (xAskSymbolRef(&typed, &unit, &number) && !unit) __builtin_trap();
  std::string command;
  xAskBreakpointCommand(&command);
  xEndInternalString();
  return 0;
}
