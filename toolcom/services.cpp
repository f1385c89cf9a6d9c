/*
 * Carries SDL signals between the simulated system and its environment over the tool link, either
 * as router messages or through the VORN test tool, and also drives the editor, the UI tools and
 * the coverage viewer. xInstallServices hooks environmentOutput and showSymbol into the kernel.
 * Outgoing signals become text in xEnvironmentSignalText; incoming text passes through
 * xEnvironmentInput to receiveSignal, which reads the fields back in the same order. Tool pids and
 * the two handling flags live in xToolLink, while the channel list, the reference conversion and
 * the failure flag live in gState.
 */
#include "toolcom/services.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "monitor/history.h"
#include "monitor/breakpoints.h"
#include "monitor/commands.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"
#include "toolcom/toollink.h"

namespace {

// The inner quotes belong to the text: the menu name travels as a quoted argument inside longer
// messages, and the same spelling must be used to add, fill and delete the menu.
constexpr const char *kMenu = "\"&Breakpoints\"";

// A single substring replacement between this program's references (from) and the editor's (to). A
// stored conversion has a non-empty from, because both places that set one refuse an empty one; to
// may be empty.
struct Conversion {
  std::string from, to;
};

struct ServiceState {
  std::vector<xPathNode *> testToolChannels;  // newest first
  std::optional<Conversion> conversion;
  bool showFailed = false;  // the show-symbol failure was reported
};
ServiceState gState;

// The reply text of a request; empty when there was none.
struct Reply {
  std::string text;
};

// The callers here treat a non-zero result as failure. Without a reply argument the answer text is
// not asked for.
std::int32_t request(std::int32_t receiver, std::int32_t number, const char *text, Reply *reply = nullptr) {
  return xRequest(receiver, number, text, reply ? &reply->text : nullptr);
}

// The commands that need the router say so when there is none.
bool linked() {
  if (xToolLink.connected) return true;
  xPrint("No connection with the Vedevevare\n");
  return false;
}

// The writer settings of a signal text, restored when the text is done.
class SignalTextSettings {
 public:
  // The whole of xWriter is copied, but the destructor puts back just the three fields changed
  // here. Being tied to a scope, the restore also happens on early returns, such as the one in
  // receiveSignal after an unreadable pid.
  explicit SignalTextSettings(bool forTestTool) : saved_(xWriter) {
    xWriter.rawPId = true;
    if (forTestTool) {
      xWriter.testToolEncoding = true;
      xWriter.notation = xValueNotation::SDL;
    }
  }
  ~SignalTextSettings() {
    xWriter.rawPId = saved_.rawPId;
    xWriter.testToolEncoding = saved_.testToolEncoding;
    xWriter.notation = saved_.notation;
  }
  SignalTextSettings(const SignalTextSettings &) = delete;
  SignalTextSettings &operator=(const SignalTextSettings &) = delete;

 private:
  xWriterSettings saved_;
};

// The children of a signal node can be of other kinds too, so they are filtered. The sibling order
// is kept, and both the writer and the reader of signal texts rely on it to match values to
// parameters.
std::vector<xVariableNode *> parametersOf(const xSignalNode *signal) {
  std::vector<xVariableNode *> list;
  for (xEntityNode *c = signal->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) list.push_back(static_cast<xVariableNode *>(c));
  return list;
}

// ---------------------------------------------------------------------------
// Test-tool channels
// ---------------------------------------------------------------------------

bool channelListed(const xEntityNode *channel) {
  // A channel counts as listed when either of its directions is in the list, so naming one
  // direction in VORN-Channel covers output on the other. A signal without a path element is not
  // listed.
  if (!channel) return false;
  for (const xPathNode *c : gState.testToolChannels)
    if (c == channel || c->reverse == channel) return true;
  return false;
}

// The test tool's pid, found through the router when not known yet; 0
// (after the messages, with VORN communication switched off) when none
// runs.
std::int32_t testTool() {
  if (xToolLink.testToolPid == 0) xToolLink.testToolPid = xFindTool(xToolTypeTestTool);
  if (xToolLink.testToolPid != 0) return xToolLink.testToolPid;
  xPrint("\nNo contact with VORN.\n");
  xPrint("Continuing without VORN communication.\n");
  // Just the test-tool flag is cleared. If the environment flag is still on, later signals all
  // take the router branch of environmentOutput; if it is off, that function returns 0 from then
  // on.
  xToolLink.testToolHandling = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Environment output
// ---------------------------------------------------------------------------

std::int32_t environmentOutput(xSignalInstance *signal, xEntityNode *lastPathElement) {
  // The result tells the caller who owns the signal: 0 means it was not touched, 1 means it was
  // consumed and released here, even when it could not be delivered.
  if (!xToolLink.envHandling && !xToolLink.testToolHandling) return 0;
  if (!xToolLink.connected) {
    xReleaseSignal(&signal);
    return 1;
  }
  // With only the test-tool flag on, everything goes to VORN. With both on, which VORN-Channel
  // brings about, the listed channels go to VORN and the rest to the router.
  const bool toTestTool =
      xToolLink.testToolHandling && (!xToolLink.envHandling || channelListed(lastPathElement));
  const char *signalName = signal->signal->name;
  if (toTestTool) {
    const char *channel = lastPathElement ? lastPathElement->name : "";
    // The text is built before the test tool is looked up, and the signal is released only at the
    // end, because both the text and the error messages are taken from it.
    const std::string text = xEnvironmentSignalText(signal, channel, true);
    if (std::int32_t pid = testTool()) {
      if (request(pid, xMsgTestToolSend, text.c_str()) != 0) {
        xPrint("Error while sending signal to VORN.\n");
        xPrintf("Error in connection with VORN for SDL signal %s\n", signalName);
      }
    }
  } else {
    const std::string text = xEnvironmentSignalText(signal, nullptr, false);
    if (xSendToTool(0, xMsgEnvironmentSignal, text.c_str()) != 0) {
      xPrint("Error while sending signal via the Vedevevare.\n");
      xPrintf("Error in connection with the Vedevevare for signal %s\n", signalName);
    }
  }
  xReleaseSignal(&signal);
  return 1;
}

// ---------------------------------------------------------------------------
// Environment input
// ---------------------------------------------------------------------------

// The paths that leave the environment, and the signals they carry.
xPathNode *channelFromEnvironment(const char *name) {
  for (xNodeList p = xEnvProcessNode.outPaths; p && *p; ++p)
    if ((*p)->kind == xEntityKind::Channel && strcasecmp((*p)->name, name) == 0) return static_cast<xPathNode *>(*p);
  return nullptr;
}

// Searches the signal sets of all outgoing paths, ignoring case, and takes the first match. The
// result does not depend on the channel named in a test-tool text.
xSignalNode *signalFromEnvironment(const char *name) {
  for (xNodeList p = xEnvProcessNode.outPaths; p && *p; ++p) {
    const auto *path = static_cast<const xPathNode *>(*p);
    for (xSignalNode **s = path->signalSet; s && *s; ++s)
      if (strcasecmp((*s)->name, name) == 0) return *s;
  }
  return nullptr;
}

bool readPId(xPId *pid) { return xReadValue(pid, &xTypePId) != 0; }

// Reads and outputs the signal of an internal string being parsed; a text
// that does not concern this program is dropped without a word.
void receiveSignal(const char *text, bool fromTestTool) {
  // Field order: for the test tool a status and a channel name come first; then, in both forms,
  // the signal name, the receiver, the sender and the parameter values. The single token buffer is
  // reused for each word, so the signal name is copied before reading goes on.
  char token[xTokenSize];
  xPathNode *channel = nullptr;
  if (fromTestTool) {
    xGetToken(token);  // the reply status
    if (xGetToken(token) != xxId || !(channel = channelFromEnvironment(token))) return;
  }
  if (xGetToken(token) != xxId) return;
  xSignalNode *signalNode = signalFromEnvironment(token);
  if (!signalNode) return;
  const std::string receivedName = token;

  xPId receiver = xNullPId, sender = xNullPId;
  {
    // Pids are read in raw form, as xEnvironmentSignalText writes them. The block ends before the
    // parameters because those may need the test-tool encoding as well.
    SignalTextSettings raw(false);
    if (!readPId(&receiver) || !readPId(&sender)) return;
  }
  const std::int32_t ownNode = xGlobalNodeNumber();
  // A null receiver is open to any program, so it passes; a receiver on another node is meant for
  // someone else.
  if (!xIsNullPId(receiver) && receiver.node != ownNode) return;
  // This works because xEnvironmentSignalText puts the own node number into the sender when the
  // environment itself sends. Without that stamp an echoed signal would be taken in as new input.
  if (sender.node == ownNode) return;  // this program's own signal coming back
  if (xIsNullPId(sender)) sender = xEnvPId;
  if (!receiver.record) receiver = xNotDefPId;

  // From here the signal is owned by this function until xOutput takes it, so the failure branch
  // below must release it. Every check that can drop the text silently comes before the
  // allocation.
  xSignalInstance *signal = xAllocSignal(signalNode, receiver, sender);
  bool ok = true;
  {
    SignalTextSettings raw(fromTestTool);
    const std::vector<xVariableNode *> params = parametersOf(signalNode);
    for (std::size_t i = 0; i < params.size() && ok; ++i) {
      if (i > 0) xSkipToken({xxComma});
      // Each value is read straight into the signal instance at the parameter's offset. The loop
      // stops at the first value that fails, and the partly filled signal is then discarded, not
      // output.
      ok = xReadValue(reinterpret_cast<char *>(signal) + params[i]->offset, params[i]->typeDescriptor) != 0;
    }
  }
  if (!ok) {
    xPrintf("\nError in signal parameter while receiving signal from the Vedevevare\nSignal %s discarded\n",
            receivedName.c_str());
    xPrintf("Message was  %s\n", text);
    xReleaseSignal(&signal);
    return;
  }
  // A null-terminated path list with at most one entry. Router texts name no channel, so for them
  // no path is given to xOutput.
  xEntityNode *via[2] = {channel, nullptr};
  xOutput(signal, channel ? via : nullptr);
  xHistoryEnvironmentInput(text, fromTestTool);
}

// ---------------------------------------------------------------------------
// Editor
// ---------------------------------------------------------------------------

void sendBreakpointList() {
  // Also relied on by cmdConnectToEditor, which must store editorPid before calling, or nothing
  // would be sent.
  if (!xToolLink.connected || xToolLink.editorPid == 0) return;
  const std::vector<xAtBreakpoint> &list = xSymbolBreakpoints();
  std::string text = std::to_string(list.size());
  // The text is the count, the quoted references and a final 0, so breakpoints at a and b give 2
  // "a" "b" 0. Conversion comes before escaping: the added backslashes could otherwise keep the
  // conversion's from text from matching.
  for (const xAtBreakpoint &b : list) text += " \"" + xEscapeForTool(xConvertToEditor(b.reference)) + "\"";
  text += " 0";
  request(xToolLink.editorPid, xMsgBreakpointRefs, text.c_str());
}

struct MenuEntry {
  const char *entry, *help;
  // Set to 1 in the rows whose command contains %g and to 0 in the two file commands.
  int flag;
  const char *command;
};
constexpr MenuEntry kMenuEntries[] = {
    {"\"&Set Breakpoint...\"", "\"Set a breakpoint with a command\"", 1, "\"Breakpoint-At %g\""},
    {"\"Set &Breakpoint\"", "\"Set a breakpoint\"", 1, "\"Breakpoint-At %g -\""},
    {"\"&Remove Breakpoint\"", "\"Remove breakpoints at symbol\"", 1, "\"Remove-At %g\""},
    {"\"S&ave Breakpoints\"", "\"Save all breakpoints on a file\"", 0, "\"Save-Breakpoints breakpoints.com\""},
    {"\"R&estore Breakpoints\"", "\"Restore all breakpoints from a file\"", 0, "\"Include-File breakpoints.com\""},
};

void disconnectEditor(bool silent) {
  if (xToolLink.editorPid == 0) {
    if (!silent) xPrint("Editor not connected\n");
    return;
  }
  Reply reply;
  // An empty list, as in sendBreakpointList, but with a closing 1 instead of 0. The second number
  // of the reply decides whether the menu is deleted.
  request(xToolLink.editorPid, xMsgBreakpointRefs, "0 1", &reply);
  int status = 0, menus = 0;
  if (std::sscanf(reply.text.c_str(), "%d %d", &status, &menus) != 2) {
    xPrint("\nError sending SESDLEBREAKPOINTREF.\n");
    menus = 0;
  }
  if (menus != 0) request(xToolLink.editorPid, xMsgMenuDelete, kMenu);
  // The pid is forgotten whatever the editor answered, so a failed exchange still leaves this side
  // disconnected and Connect-To-Editor can be used again.
  xToolLink.editorPid = 0;
  if (!silent) xPrint("Editor disconnected\n");
}

void showSymbol(const char *reference) {
  if (!reference || std::strlen(reference) < 2 || !xToolLink.connected) return;
  const std::int32_t organizer = xFindTool(xToolTypeOrganizer);
  if (organizer == 0) return;
  const std::string converted = xConvertToEditor(reference);
  const std::string text = "\"" + xEscapeForTool(converted) + "\" 0";
  // The flag stays set until xResetServices, so after one failure later symbols are still
  // requested but further failures are silent.
  if (request(organizer, xMsgShowSource, text.c_str()) != 0 && !gState.showFailed) {
    gState.showFailed = true;
    xPrintf("Could not show %s.\nThis message is only given once.\n", converted.c_str());
  }
}

// "%d %254s" of a reply: the text after the status, at most 254
// characters; empty on any failure.
std::string directoryOf(const Reply &reply) {
  int status = 0;
  // Room for the 254 characters the format allows plus the terminating NUL; the two numbers must
  // change together.
  char directory[255] = "";
  if (std::sscanf(reply.text.c_str(), "%d %254s", &status, directory) != 2) return "";
  return directory;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void refuseBoth() {
  xPrint("You cannot have both VORN communication and communicating\n");
  xPrint("simulation at the same time\n");
}

// Turns one of the two ways of handling the environment on, unless it is
// on already or the other one is.
void startHandling(std::int32_t *handling, std::int32_t other, const char *what) {
  // The flag's own state is tested before the other one. After VORN-Channel both are on, and
  // either start command then answers "already on" instead of refusing.
  if (!linked()) return;
  if (*handling) xPrintf("Handling of %s already on\n", what);
  else if (other) refuseBoth();
  else {
    *handling = 1;
    xPrintf("Handling of %s started\n", what);
  }
}

void cmdStartEnv(const char *, xCommandNode *) {
  startHandling(&xToolLink.envHandling, xToolLink.testToolHandling, "SDL environment");
}

void cmdStopEnv(const char *, xCommandNode *) {
  if (!linked()) return;
  if (xToolLink.envHandling) {
    // The test-tool flag and the channel list are left alone. If VORN-Channel had turned both
    // flags on, environmentOutput now sends every signal to VORN, not just those on listed
    // channels.
    xToolLink.envHandling = 0;
    xPrint("Handling of SDL environment stopped\n");
  } else {
    xPrint("Handling of SDL environment already off\n");
  }
}

void cmdCallEnv(const char *, xCommandNode *) {
  if (!linked()) return;
  xPrint("Checking for incoming signals from the Vedevevare\n");
  xPollTools();
}

void cmdStartVornCom(const char *, xCommandNode *) {
  startHandling(&xToolLink.testToolHandling, xToolLink.envHandling, "VORN communication");
}

void cmdVornChannel(const char *, xCommandNode *) {
  if (!linked()) return;
  xEntityNode *node = xAskEntity("Channel name : ", xMaskOf(xEntityKind::Channel), nullptr, false, nullptr);
  if (!node) return;
  // The check covers both directions, so a channel and its reverse cannot both enter the list. The
  // cast further down relies on the mask given to xAskEntity, which asks for channels only.
  if (channelListed(node)) {
    xPrint("Channel already in list:");
    for (const xPathNode *c : gState.testToolChannels) xPrintf(" %s", c->name);
    xPrint("\n");
    return;
  }
  gState.testToolChannels.insert(gState.testToolChannels.begin(), static_cast<xPathNode *>(node));
  // Both flags are set directly, bypassing the exclusion in startHandling: splitting the traffic
  // by channel needs the two kinds of handling at once.
  xToolLink.testToolHandling = 1;
  xPrint("Handling of VORN communication started\n");
  xToolLink.envHandling = 1;
  xPrint("Handling of SDL environment started\n");
}

// Start-VadAR: a UI tool that takes over this simulation's console.
void cmdStartVadAR(const char *, xCommandNode *) {
  // This pid is separate from uiToolPid, which Start-UI sets. xServicesFirstEntry asks for a
  // working directory only when this one is set.
  if (xToolLink.uiPid != 0) {
    xPrint("VadAR already started\n");
    return;
  }
  const std::int32_t ui = xStartUiTool(xSystemName());
  if (ui == 0) {
    xPrint("VadAR could not be started\n");
    return;
  }
  xToolLink.uiPid = ui;
  xUiReady();
  xPrint("VadAR started\n");
}

void cmdStartUi(const char *, xCommandNode *) {
  if (!linked()) return;
  xPrint("Starting UI...\n");
  xToolLink.uiToolPid = xStartTool(xToolTypeEnvironmentUi);
  xPrint(xToolLink.uiToolPid != 0 ? "UI is started\n" : "Error during start up of UI\n");
}

void cmdConnectToEditor(const char *, xCommandNode *) {
  if (!linked()) return;
  if (xToolLink.editorPid != 0) {
    xPrint("Editor already connected\n");
    return;
  }
  xToolLink.editorPid = xStartTool(xToolTypeEditor);
  if (xToolLink.editorPid == 0) {
    xPrint("Editor could not be connected\n");
    return;
  }
  // The delete goes first so that a menu of this name already held by the editor is gone before
  // the new one is added. Its result is ignored, since there may be nothing to delete.
  request(xToolLink.editorPid, xMsgMenuDelete, kMenu);
  request(xToolLink.editorPid, xMsgMenuAdd, kMenu);
  for (const MenuEntry &e : kMenuEntries) {
    char text[512];
    // The %g in a command is passed through unchanged, because the command is an argument here and
    // not part of the format string.
    std::snprintf(text, sizeof text, "%s %s 0 %s 0 0 %d %s 0 %d %s", kMenu, e.entry, e.help, e.flag, "\"\"",
                  xMsgEditorCommand, e.command);
    request(xToolLink.editorPid, xMsgMenuAddItem, text);
  }
  sendBreakpointList();
  // An editor that ended while it was given its menu is not connected.
  if (xToolEnded(xToolLink.editorPid)) {
    xToolLink.editorPid = 0;
    xPrint("Editor could not be connected\n");
    return;
  }
  xPrint("Editor connected\n");
}

void cmdDisconnectEditor(const char *, xCommandNode *) {
  if (!linked()) return;
  disconnectEditor(false);
}

void showConversion() {
  if (gState.conversion) xPrintf("\"%s\" = \"%s\"\n", gState.conversion->from.c_str(), gState.conversion->to.c_str());
  else xPrint("No conversion\n");
}

// The text of an answer to a conversion question: a quoted text without
// its quotes, or a word.  False for anything else.
bool conversionText(std::int32_t kind, const char *token, std::string *text) {
  if (kind == xxString || kind == xxASN1String) {
    // Strips the opening quote, and the closing one only if it matches. For 'ab' the length drops
    // from 4 to 3 and the two characters after the first are kept; for a lone quote the guarded
    // length gives an empty text.
    std::size_t length = std::strlen(token);
    const char quote = token[0];
    std::size_t begin = 1;
    if (length >= 2 && token[length - 1] == quote) --length;
    *text = std::string(token + begin, length > begin ? length - begin : 0);
    return true;
  }
  if (kind == xxId) {
    *text = token;
    return true;
  }
  return false;
}

void cmdGrConversion(const char *, xCommandNode *) {
  char token[xTokenSize];
  std::string from, to;
  std::int32_t kind = xAsk("From string : ", nullptr, token);
  // A minus only shows the current conversion. An unusable answer to either question leaves the
  // stored one as it was.
  if (kind == xxMinus) {
    showConversion();
    return;
  }
  if (!conversionText(kind, token, &from)) {
    xPrint("Conversion value should start with ' or \"\n");
    return;
  }
  kind = xAsk("To string : ", nullptr, token);
  if (!conversionText(kind, token, &to)) {
    xPrint("Conversion value should start with ' or \"\n");
    showConversion();
    return;
  }
  // An empty from would match at position 0 of every reference, so it serves as the way to remove
  // the conversion. The second question is still asked first.
  if (from.empty()) {
    gState.conversion.reset();
    xPrint("Removed conversion\n");
  } else {
    gState.conversion = Conversion{from, to};
  }
  showConversion();
}

const xCommandRow kRows[] = {
    {xCmd::GRConversion, cmdGrConversion},
    {xCmd::StartSDLEnv, cmdStartEnv},  // and Start-QDR-Env, the same number
    {xCmd::StopSDLEnv, cmdStopEnv},    // and Stop-QDR-Env
    {xCmd::CallSDLEnv, cmdCallEnv},    // and Call-QDR-Env
    {xCmd::StartVORNCom, cmdStartVornCom},
    {xCmd::VORNChannel, cmdVornChannel},
    {xCmd::StartUI, cmdStartUi},
    {xCmd::ConnectToEditor, cmdConnectToEditor},
    {xCmd::DisconnectEditor, cmdDisconnectEditor},
    {xCmd::StartVadAR, cmdStartVadAR},
};

}  // namespace

xCommandRows xServiceCommands() { return kRows; }

void xInstallServices() {
  xHooks.environmentOutput = environmentOutput;
  xHooks.showSymbol = showSymbol;
}

void xSendBreakpointsToEditor() { sendBreakpointList(); }

void xResetServices() { gState = ServiceState{}; }

std::string xServicesFirstEntry() {
  const char *from = xPlatformGetEnv("QDRGRCONVFROMDIR");
  const char *to = xPlatformGetEnv("QDRGRCONVTODIR");
  // Set before the connection checks, so the conversion from the environment variables applies
  // even without a router. Both variables must exist, but only the first must be non-empty.
  if (from && to && from[0] != '\0') gState.conversion = Conversion{from, to};
  if (!xToolLink.connected || xToolLink.uiPid == 0) return "";
  const std::int32_t organizer = xFindTool(xToolTypeOrganizer);
  if (organizer == 0) return "";
  Reply reply;
  if (request(organizer, xMsgWorkingDirectory, "0", &reply) != 0) return "";
  std::string directory = directoryOf(reply);
  // Gives a prefix that file names can be appended to: /work becomes /work/, and /work/ stays as
  // it is. An empty result stays empty, since a slash would turn it into the root directory.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

std::string xRouterHelpDirectory() {
  if (!xToolLink.connected) return "";
  // The router answers for itself when no tool of its type is listed.
  const std::int32_t router = xFindTool(xToolTypeRouter);
  Reply reply;
  if (request(router, xMsgHelpDirectory, "", &reply) != 0) return "";
  return directoryOf(reply);
}

std::string xConvertToEditor(const std::string &reference) {
  if (!gState.conversion) return reference;
  std::string text = reference;
  // Only the first occurrence is replaced. With from "/src" and to "/edit", "/src/a/src" becomes
  // "/edit/a/src"; a reference without a match is returned unchanged.
  const std::size_t at = text.find(gState.conversion->from);
  if (at != std::string::npos) text.replace(at, gState.conversion->from.size(), gState.conversion->to);
  return text;
}

std::string xConvertFromEditor(const std::string &reference) {
  // With an empty to, the search would match at position 0 and put from in front of every
  // reference, so the way back is skipped.
  if (!gState.conversion || gState.conversion->to.empty()) return reference;
  std::string text = reference;
  const std::size_t at = text.find(gState.conversion->to);
  if (at != std::string::npos) text.replace(at, gState.conversion->to.size(), gState.conversion->from);
  return text;
}

std::string xEscapeForTool(const std::string &text) {
  if (text.find_first_of("\"\\") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Backslashes are escaped along with quotes, so that a backslash already in the text cannot be
    // read as escaping what follows: a"b\c becomes a\"b\\c.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string xEnvironmentSignalText(xSignalInstance *signal, const char *channelName, bool forTestTool) {
  // Must come before any value is written, as the pids and parameters depend on these settings,
  // and xWriterMode is read while they are in force.
  SignalTextSettings settings(forTestTool);
  xTextBuffer *buffer = xtbNew(256);
  // Null leaves the channel field out altogether, as the router form needs. An empty name still
  // writes the separating blank, so the field is present but empty.
  if (channelName) {
    xtbPut(buffer, channelName, static_cast<std::int32_t>(std::strlen(channelName)));
    xtbPutChar(buffer, ' ');
  }
  xtbPut(buffer, signal->signal->name, static_cast<std::int32_t>(std::strlen(signal->signal->name)));
  xtbPutChar(buffer, ' ');
  if (xEqPId(signal->receiver, xEnvPId) || signal->receiver.node == -1) xtbPut(buffer, "0 0", 3);
  else xWritePId(buffer, signal->receiver);
  xtbPutChar(buffer, ' ');
  xPId sender = signal->sender;
  // Only the local copy is changed; the signal keeps its sender. The node number lets
  // receiveSignal recognise the text if it comes back.
  if (xEqPId(sender, xEnvPId)) sender.node = xGlobalNodeNumber();
  xWritePId(buffer, sender);
  for (xVariableNode *param : parametersOf(signal->signal)) {
    xtbPutChar(buffer, ' ');
    xWriteValueMode(buffer, reinterpret_cast<char *>(signal) + param->offset, param->typeDescriptor, xWriterMode());
  }
  xtbTerminate(buffer);
  // Copied by length before the buffer is freed, so the result does not depend on the buffer's
  // lifetime.
  std::string text(xtbText(buffer), static_cast<std::size_t>(xtbLength(buffer)));
  xtbFree(&buffer);
  return text;
}

void xEnvironmentInput(const char *text, bool fromTestTool) {
  if (!text) return;
  xBeginInternalString(text);
  // Kept as a separate function because it has many early returns; each of them comes back here,
  // so the internal string is closed again.
  receiveSignal(text, fromTestTool);
  xEndInternalString();
}

void xTestToolSchedule() {
  if (!xToolLink.connected || xToolLink.nestedPeer != 0) return;
  // The offer is the earliest time at which this side has something to do: now if a process is
  // ready or the environment is handled, otherwise the first timer's expiry, otherwise the maximum
  // time. With an empty queue and a timer due at 5, 5 is offered.
  xTime offered = xMaxTime;
  if (xToolLink.envHandling || !xInstanceListEmpty(&xSysD.readyQueue)) offered = xSysD.Now;
  else if (const xTimerInstance *first = xFirstTimer()) offered = first->expiry;
  xTextBuffer *buffer = xtbNew(64);
  xWriteValue(buffer, &offered, &xTypeTime);
  const std::string timeText(xtbText(buffer), static_cast<std::size_t>(xtbLength(buffer)));
  xtbFree(&buffer);

  const std::int32_t pid = testTool();
  if (pid == 0) return;
  Reply reply;
  if (request(pid, xMsgTestToolSchedule, timeText.c_str(), &reply) != 0) {
    xPrint("Error in VORN communication while scheduling\n");
    return;
  }
  SDL_Integer status = 0, count = 0;
  xTime now = xSysD.Now;
  xBeginInternalString(reply.text.c_str());
  const bool read = xReadValue(&status, &xTypeInteger) && xReadValue(&now, &xTypeTime) &&
                    xReadValue(&count, &xTypeInteger);
  // Closed before the signals are fetched, because xEnvironmentInput opens an internal string of
  // its own for each of them.
  xEndInternalString();
  if (!read) {
    xPrint("Error in VORN communication while scheduling\n");
    return;
  }
  // The clock moves only after all three values were read, and before the signals are input, so
  // they arrive at the new time. For a reply with time 5 and count 2, Now becomes 5 and two
  // signals are requested; a count of 0 just moves the clock.
  xSysD.Now = now;
  for (SDL_Integer i = 0; i < count; ++i) {
    Reply signal;
    if (request(pid, xMsgTestToolSignal, nullptr, &signal) != 0) {
      xPrint("Error in VORN communication while receiving signals\n");
      return;
    }
    xEnvironmentInput(signal.text.c_str(), true);
  }
}

void xDisconnectEditorSilently() {
  if (xToolLink.connected) disconnectEditor(true);
}

std::int32_t xShowCoverage(const char *coverageFile) {
  if (!xToolLink.connected) return 0;
  std::int32_t pid = xToolLink.coverageViewerPid;
  // A viewer from an earlier call is reused while it is alive; otherwise a new one is started. A
  // failed start stores 0, so the next call tries again.
  if (pid == 0 || xToolAlive(pid) == 0) pid = xStartTool(xToolTypeCoverageViewer);
  xToolLink.coverageViewerPid = pid;
  if (pid == 0) return 0;
  request(pid, xMsgCoverageFile, coverageFile);
  request(pid, xMsgCoverageKind, "SYMBOL");
  request(pid, xMsgCoverageRange, "0 1");
  request(pid, xMsgRaise, nullptr);
  // A viewer that ended before it had the file shows nothing.
  if (xToolEnded(pid)) {
    xToolLink.coverageViewerPid = 0;
    return 0;
  }
  return pid;
}
