// The client side of the message router (the Vedevevare): find it, register
// as a tool, send and receive messages, report failures as numeric codes.
//
// Two transports with one interface:
//  - local (the default): emulated window messages.  The router's window is
//    the socket "QDR3-QDR3.<router pid>" in the runtime directory
//    (xPlatformRuntimeDir); this client's window is the socket
//    "QDR3-Client.<own pid>" bound as the connecting end of its channel.
//    WM_COPYDATA sends stream: a send waits for return values only when
//    pmSendWindow of them are outstanding, and a refusal (return value 0)
//    fails the next send; the router answers in batches.  Messages that
//    arrive are queued on this side (the posted messages 1029/1030) and
//    handed out by pmReceive.
//  - TCP: chosen when POSTPORT is a port number > 0; frames as in pmwire.h.
//
// Environment read by pmConnect:
//   POSTPID     the router's pid; a value <= 0 (or not a number) counts as
//               unset and then qdrpostpid is not consulted
//   qdrpostpid  read only when POSTPID is absent; any non-zero value is the pid
//   POSTHOST    the router's host for TCP (default: the loopback address)
//   POSTPORT    a decimal port 1..65535 selects TCP; 0, a negative or larger
//               value or no number selects the local transport
//   POSTDEBUG   when present, every message may be sent
//   VEDEVEVARE_DIR  the runtime directory of the local windows
// Without a pid from the environment the local transport searches the
// router windows: exactly one live window with a non-zero numeric title
// wins; none gives 1019 when a window titled "QDR Vedevevare" exists, else
// 1004; several give 1018.
//
// One client per process, one thread.  Every function returns -1 on failure
// with pmLastError() set; nothing is printed.
//
// Waiting for several sources at once (console and router): when
// pmMessageWaiting() is false, wait until pmWaitDescriptor() is readable (for
// example in one poll together with standard input), then call pmReceive
// with time-out 0.  Readable may mean an incomplete message or a return value
// only; pmReceive then fails with 1005 and the wait is repeated.
#pragma once
#include <cstdint>
#include <string>

#include "vedevevare/protocol/messages.h"

// One received message.  text holds length + 1 bytes, zero-filled, so it is
// always NUL-terminated; it is null when length is 0.  The text belongs to the
// client until the next pmReceive: the caller copies what it keeps.
struct pmMessage {
  std::int32_t number;
  std::int32_t sender;
  char *text;
  std::int32_t length;     // bytes as sent, the sender's NUL included
  std::int32_t timeStamp;  // the sender's local time of day, HHMMSSmmm
};

// Error codes set by the client.
enum : std::int32_t {
  pmErrNotConnected = 1001,
  pmErrAlreadyConnected = 1002,
  pmErrNoChannel = 1003,
  pmErrNoVedevevare = 1004,
  pmErrNoMessage = 1005,
  pmErrConnectTimedOut = 1006,
  pmErrNoSuchPid = 1009,
  pmErrUnconnectedMode = 1010,
  pmErrNoMemory = 1013,
  pmErrBufferFull = 1014,
  pmErrTooLarge = 1017,
  pmErrSeveralVedevevares = 1018,
  pmErrOldVedevevare = 1019,
  pmErrInvalidMessage = 1100,
  pmErrNoSuchMessage = 1102,
  pmErrNoSuchTool = 1103,
  pmErrInternalSend = 1105,
  pmErrForkFailed = 1106,
  pmErrSyncReply = 1107,
  pmErrNotPermitted = 1201,
};

// Window classes of the local transport.
inline constexpr const char *pmRouterWindowClass = "QDR3-QDR3";
inline constexpr const char *pmOldRouterWindowTitle = "QDR Vedevevare";
inline constexpr const char *pmClientWindowClass = "QDR3-Client";

// Connects and registers as a tool of toolType; programPath (may be null) is
// reported to the router; permitted lists the extra messages this tool may
// send (null: none).  Returns this tool's pid.
std::int32_t pmConnect(std::int32_t toolType, const char *programPath,
                       const pmNamedNumber *permitted);
// Tells the router (message 1003) and closes the channel once the router has
// taken it (at most 1000 ms of waiting).
int pmDisconnect();
// Sends to the router itself (receiver 0).  A null text sends length 0.
int pmSend(std::int32_t number, const char *text, std::int32_t length);
// Sends to the tool with pid receiver, through the router.
int pmSendTo(std::int32_t receiver, std::int32_t number, const char *text, std::int32_t length);
// Receives one message; timeoutMs -1 waits without limit, 0 takes only what
// is already there.  Fails with 1005 when nothing came in time.
int pmReceive(std::int32_t timeoutMs, pmMessage *message);
// The last error code.
std::int32_t pmLastError();
// What the last failure was in words, when the client knows more than the
// code's text (a TCP connect: "connection refused at HOST:PORT"); else "".
const std::string &pmLastErrorDetail();

// The descriptor to wait on for incoming data; -1 when not connected.
int pmWaitDescriptor();
// Whether a received message is already waiting in the client.
bool pmMessageWaiting();
// Whether the TCP transport is in use.
bool pmSocketMode();

// The error table, in its order, ended by code 0.
struct pmErrorEntry {
  std::int32_t code;
  const char *text;
};
extern const pmErrorEntry pmErrorTable[];
// The text of an error code: the first table row with that code, else
// "No such error message, error code " followed by the code.
std::string pmErrorText(std::int32_t code);

// Whether a tool of toolType may send message number (debug: POSTDEBUG).
bool pmMayBeSent(std::int32_t toolType, std::int32_t number, const pmNamedNumber *permitted,
                 bool debug);
