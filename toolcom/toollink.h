// The link to the message router through which other tools drive and watch
// the simulation, and the program's arguments.
#pragma once
#include <cstdint>

struct xToolLinkState {
  std::int32_t connected;
  std::int32_t ownPid;
  std::int32_t startedByVedevevare;
  std::int32_t uiPid;
  std::int32_t envHandling;
  std::int32_t testToolHandling;
  std::int32_t testToolPid, editorPid, coverageViewerPid, uiToolPid;
  std::int32_t mscEditorPid, mscDiagramId;
  std::int32_t nestedPeer;
  std::int32_t commandAsker;
};
extern xToolLinkState xToolLink;

// Program arguments and the opening of the tool link; may end the program.
void xStartToolLink(int argc, char **argv);
// Polls the tool link for messages (nothing to do while not connected).
void xPollTools();
// Ends the tool link.
void xEndToolLink();
// The one way the program ends: closes the logs, ends the tool link and
// exits with status 0.
[[noreturn]] void xExitProgram();

// Connecting to the router.  The transport is not part of this program yet,
// so a connection attempt always fails as when no router runs.
bool xConnectToRouter(const char *programPath, std::int32_t *ownPid);

// The library banner.
inline constexpr const char *xLibraryBanner = "ZOD Ivuvavare library, version 4.5.0";
