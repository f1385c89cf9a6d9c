// sdlsim: the simulator of the SDL system digest_request.
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "monitor/monitor.h"

int main(int argc, char **argv) {
  xResetHooks();
  xInstallMonitorHooks();
  xStart(argc, argv);
  xMainLoop();
}
