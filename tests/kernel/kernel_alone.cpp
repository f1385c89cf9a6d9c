// The kernel on its own: linked whole (every object of sdlkernel, not only
// those a caller needs) with no other library of the simulator but the
// platform, so the link fails if the kernel refers to anything above it.
// Started with the hooks that do nothing, it registers only its own
// environment nodes: the package "Predefined" comes through a hook.
#include <cstdio>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/system.h"

int main() {
  xResetHooks();
  xStart(0, nullptr);
  const xEntityNode *first = xSymbolTableRoot.firstChild;
  const xEntityNode *second = first ? first->nextSibling : nullptr;
  const bool envOnly = first == &xEnvProcessNode && second == &xEnvStartupSignalNode && !second->nextSibling;
  if (!envOnly) std::fprintf(stderr, "the kernel alone registered more than its environment nodes\n");
  return envOnly ? 0 : 1;
}
