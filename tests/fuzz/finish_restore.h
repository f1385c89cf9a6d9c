// Shared by the fuzz targets that restore states.  runCommand runs one
// command line (Restore-State among them); finishRestore runs the commands
// of a Restore-State that has begun until the restore ends (at most 100,000 of
// them, so that no file can keep it going), and leaves no include file or
// half-read line behind.
#pragma once
#include <cstdint>

#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/statefile.h"

inline void runCommand(const char *line) {
  xSetPendingCommand(line);
  char word[xTokenSize];
  if (xGetToken(word) == xxId) xDispatchCommand(word);
  xClearLine();
}

inline void finishRestore() {
  char word[xTokenSize];
  for (int commands = 0; xRestoreInProgress && commands < 100000; ++commands) {
    const std::int32_t kind = xGetToken(word);
    if (kind == xxEoln) continue;
    if (kind != xxId || !xDispatchCommand(word)) xSkipLine();
    else xSkipToNextCommand();
  }
  xRestoreInProgress = 0;
  xCloseAllIncludes();
  xClearLine();
}
