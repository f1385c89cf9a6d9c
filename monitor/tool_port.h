// What the monitor asks of the tool link, and nothing more.
//
// The monitor owns this interface; the program fills it in at start with
// the link's functions (app/wiring.cpp), so the monitor never includes the
// tool link.  Until then, and in a program without a link, every entry
// answers as a simulator that runs alone: not connected, no UI tool,
// nothing to wait for.
#pragma once
#include <cstdint>
#include <string>

struct xMonitorToolPort {
  // Connected with the router.
  bool (*connected)();
  // Output and commands go through a controlling UI tool.
  bool (*uiAttached)();
  // Output to the UI tool.
  void (*uiOutput)(const char *text);
  // The monitor is ready for a command / the previous command is done.
  void (*uiReady)();
  void (*uiCommandDone)();
  // Waits for the UI tool's messages until a command is pending or contact
  // is lost.
  void (*waitForUiCommand)();
  // The descriptor that becomes readable when a message arrives (-1: none),
  // and whether a message is there to be handled without waiting.
  int (*descriptor)();
  bool (*messageWaiting)();
  // A tool waits for the output of the command that runs; sends it that
  // output.
  bool (*replyWanted)();
  void (*sendReply)(const std::string &text);
  // A diagram editor is connected: it wants the breakpoint list whenever
  // that changes, and symbol references from it name its own directory.
  bool (*editorConnected)();
  void (*breakpointsChanged)();
  std::string (*convertFromEditor)(const std::string &reference);
  // Shows the coverage file in the coverage viewer: the viewer's pid, 0
  // when none could be had.
  std::int32_t (*showCoverage)(const char *file);
  // The installation's help directory as the router gives it (empty: none).
  std::string (*helpDirectory)();
  // At the first monitor entry: the working directory the organizer gives
  // (empty: none).
  std::string (*firstEntry)();
};
extern xMonitorToolPort xMonTools;

// Fills the port with the entries of a simulator that runs alone.
void xResetMonitorToolPort();
