// The monitor tests run the commands of the whole program: the command
// modules are registered before any test starts, as sdlsim's wiring does
// at its start.  Tests that need the rest of the wiring call
// xWireSimulator() themselves.
#include "app/wiring.h"

namespace {
const bool kRegistered = (xSetCommandModules(xSimulatorModules()), true);
}  // namespace
