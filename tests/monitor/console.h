// Test helper: feeds lines to the monitor's input (as a pending command
// text, which the command reader takes before the console) and captures
// what the monitor prints (through the reply capture of tool queries).
#pragma once
#include <string>

#include "monitor/input.h"
#include "monitor/console.h"

struct Console {
  Console() {
    xResetInput();
    xStartReplyCapture(0);
  }
  ~Console() {
    if (xReplyCaptureActive()) xStopReplyCapture();
    xResetInput();
  }
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  void feed(const std::string &lines) { xSetPendingCommand(lines.c_str()); }
  // What was printed since the last call.
  std::string printed() {
    std::string text = xStopReplyCapture();
    xStartReplyCapture(0);
    return text.substr(2);  // without the "0 " of the reply
  }
};
