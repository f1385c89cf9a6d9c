// sdlsim: the simulator of the SDL system digest_request.
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "platform/platform.h"

namespace {

void consolePrint(const char *text) { xPlatformWriteText(text); }

// Until the monitor exists, the program stops at the first monitor check.
void noMonitorYet() {
  xPlatformWriteText("sdlsim: simulation started; the monitor is not available yet, ending.\n");
  xPlatformExit(0);
}

}  // namespace

int main(int argc, char **argv) {
  xResetHooks();
  xHooks.print = consolePrint;
  xHooks.monitor = noMonitorYet;
  xStart(argc, argv);
  xMainLoop();
}
