#include "toolcom/toollink.h"

#include <cstdlib>
#include <cstring>

#include "kernel/hooks.h"
#include "platform/platform.h"

xToolLinkState xToolLink{};

bool xConnectToRouter(const char *, std::int32_t *ownPid) {
  *ownPid = 0;
  return false;
}

namespace {

// One decimal integer and nothing else.
bool readsAsInteger(const char *text, std::int32_t *value) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

void xStartToolLink(int argc, char **argv) {
  xToolLink = xToolLinkState{};
  const char *program = argc > 0 ? argv[0] : "sdlsim";
  const char *first = argc > 1 ? argv[1] : nullptr;
  std::int32_t pid = 0;

  if (!first) {
    if (xConnectToRouter(program, &pid)) {
      xPlatformWriteText("Connected with the Vedevevare.\n");
      xToolLink.ownPid = pid;
      xToolLink.connected = 1;
    } else {
      xPlatformWriteText("No connection with the Vedevevare. Running stand-alone.\n");
    }
  } else if (std::strcmp(first, "-version") == 0) {
    xPlatformWriteText(xLibraryBanner);
    xPlatformWriteText("\n");
    xPlatformExit(0);
  } else if (std::strcmp(first, "-noqdr") == 0) {
    xPlatformWriteText("Running stand alone.\n");
  } else if (std::strcmp(first, "-post") == 0) {
    if (!xConnectToRouter(program, &pid)) {
      xPlatformWriteText("No connection with the Vedevevare. Aborting ...\n");
      xExitProgram();
    }
    xToolLink.connected = 1;
    xToolLink.ownPid = pid;
    xToolLink.startedByVedevevare = 1;
    if (argc > 2) {
      std::int32_t ui = 0;
      if (!readsAsInteger(argv[2], &ui)) {
        xHooks.print("Incorrect parameters when started using vedevevare.\n");
        xExitProgram();
      }
      xToolLink.uiPid = ui;
    }
  } else {
    xPlatformWriteText("Incorrect program parameters. Aborting ...\n");
    xExitProgram();
  }
}

void xPollTools() {}

void xEndToolLink() { xToolLink.connected = 0; }

void xExitProgram() {
  xHooks.closeLogs();
  xEndToolLink();
  xPlatformExit(0);
}
