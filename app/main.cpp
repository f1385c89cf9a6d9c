// sdlsim: the simulator of the SDL system digest_request.
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/monitor.h"

int main(int argc, char **argv) {
  xResetHooks();
  xInstallMonitorHooks();
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(argc, argv);
  xMainLoop();
}
