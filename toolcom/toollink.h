// The link to the message router through which other tools drive and watch
// the simulation, and the program's arguments.
//
// Messages are numbered decimally: the thousands name a service family, the
// hundreds digit the kind (0 notification, 1 request, 2 reply) and the last
// two digits the operation; the reply to request R is R + 100 and its text
// begins with a decimal status, 0 for success.  Texts travel with their NUL.
//
// The services (services.h) send with xSendToTool and xRequest; the
// messages the link receives are dispatched in xHandleToolMessage, to the
// link itself, to the services, or to the monitor through xLinkMonitor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "vedevevare/protocol/messages.h"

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
  std::int32_t commandAskerReply;  // the reply commandAsker gets (18207 or 118207)
};
extern xToolLinkState xToolLink;

// Results of xRequest besides the reply's own status.
inline constexpr int xRequestNoReply = 10;
inline constexpr int xRequestSendFailed = 11;

// What the tool link asks of the monitor, and the only way it reaches it.
// The program fills it in at start (app/wiring.cpp); the defaults do
// nothing, as in a program without a monitor.
struct xToolLinkMonitor {
  // Appends a command text to the pending command; the texts of the UI tool
  // may come in pieces that wait for the end of their line.
  void (*deliverCommand)(const char *text, bool fromUiTool);
  // Whether a command is pending.
  bool (*commandPending)();
  // A command or query whose output is wanted (18107, or 118107 for the
  // whole output up to wholeLimit characters; 0 for 18107): the reply when
  // it is ready at once, else empty (the output is captured until the
  // command has run, and the monitor sends it then with xSendCapturedReply).
  std::string (*toolQuery)(const char *text, std::int32_t length, std::int32_t requester,
                           std::size_t wholeLimit);
  // Runs the monitor's command loop at once, nested in a waiting request.
  void (*runNested)();
  // The MSC editor has ended: the interactive MSC log stops.
  void (*mscEditorEnded)();
  // A view query (118110): its JSON answer, at most about `limit`
  // characters, computed at once.
  std::string (*viewQuery)(const std::string &text, std::size_t limit);
};
extern xToolLinkMonitor xLinkMonitor;

// Program arguments and the opening of the tool link; may end the program.
void xStartToolLink(int argc, char **argv);

// Sends a message; receiver 0 is the router itself.  A null text sends no
// text.  0 on success, 1 on failure.
int xSendToTool(std::int32_t receiver, std::int32_t number, const char *text);
// Sends a request and waits for its reply: the reply's leading status (0 is
// success), xRequestNoReply (no reply text, the wait failed, the text does
// not begin with a number, or the receiver ended while it was awaited) or
// xRequestSendFailed.  reply (may be null) receives the reply text.  Other
// messages that arrive meanwhile are kept for xNextToolMessage, in order.
int xRequest(std::int32_t receiver, std::int32_t number, const char *text, std::string *reply);

// Whether the tool pid has ended: its end (3003) has come and waits among
// the kept messages.  Requests to it then give xRequestNoReply unsent.
bool xToolEnded(std::int32_t pid);

// Operations of the router.
std::int32_t xStartTool(std::int32_t toolType);  // the new tool's pid, 0 on failure
std::int32_t xToolAlive(std::int32_t pid);       // non-zero when alive
std::int32_t xFindTool(std::int32_t toolType);   // a running tool's pid, 0 if none
void xStopTool(std::int32_t pid);                // request 3101, reply discarded

// The next message: the oldest kept one, else one received within
// timeoutMs (-1: no limit, 0: only what is there).  0 when one was
// delivered, else -1 with the transport's error code in pmLastError().
int xNextToolMessage(std::int32_t timeoutMs, std::int32_t *sender, std::int32_t *number,
                     std::string *text, std::int32_t *length);
// Handles the messages that are there (once per main-loop cycle and while
// the monitor waits for input); notices the loss of contact.
void xPollTools();
// Handles one incoming message.  text holds length bytes (the sender's NUL
// included) followed by a NUL; null when length is 0.
void xHandleToolMessage(std::int32_t sender, std::int32_t number, const char *text, std::int32_t length);

// Waiting for input while connected: the descriptor that becomes readable
// when a message arrives (-1 when not connected), and whether a message is
// already there to be handled without waiting.
int xToolLinkDescriptor();
bool xToolMessageWaiting();

// The UI tool.  Whether output and commands go through it.
bool xUiAttached();
// Output to the UI (request 18103).
void xUiOutput(const char *text);
// The monitor is ready for a command (request 18102 "0").
void xUiReady();
// The previous command is done (18201 "0").
void xUiCommandDone();
// Waits for the UI's messages until a command is pending or contact is lost.
void xWaitForUiCommand();
// Starts a UI tool for this simulation (Start-VadAR): its pid, 0 on failure.
std::int32_t xStartUiTool(const char *systemName);
// Sends captured command output to the tool that asked for it (18207, or
// 118207 when it asked for the whole output).
void xSendCapturedReply(const std::string &text);

// Ends the tool link.
void xEndToolLink();

// Connects to the router as the simulator; false when that fails.
bool xConnectToRouter(const char *programPath, std::int32_t *ownPid);

