// sdlsim: the simulator of the SDL system digest_request.
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/monitor.h"
#include "predefined/predefined.h"

int main(int argc, char **argv) {
  xResetHooks();
  xInstallMonitorHooks();
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(argc, argv);
  xMainLoop();
}
