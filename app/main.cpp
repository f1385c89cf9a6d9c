// sdlsim: the simulator of the SDL system digest_request.
#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "model/digest_request.h"

int main(int argc, char **argv) {
  xResetHooks();
  xWireSimulator();
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(argc, argv);
  xMainLoop();
}
