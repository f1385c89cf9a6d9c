#include "msc/msc_editor.h"

#include <cstdio>

#include "monitor/console.h"
#include "msc/msc_text.h"
#include "platform/platform.h"
#include "toolcom/toollink.h"

namespace {

// The tool link's operations.  Without a connection each of them fails at
// once, as an unconnected program's must.
bool linkConnected() { return xToolLink.connected != 0; }
bool linkAlive(std::int32_t pid) { return xToolAlive(pid) != 0; }
bool linkRequest(std::int32_t pid, std::int32_t message, const std::string &text, std::string *reply) {
  return xRequest(pid, message, text.c_str(), reply) == 0;
}
// An empty text is sent as no text.
bool linkSend(std::int32_t pid, std::int32_t message, const std::string &text) {
  return xSendToTool(pid, message, text.empty() ? nullptr : text.c_str()) == 0;
}
constexpr xMscEditorLink kToolLink{linkConnected, linkAlive, xFindTool, xStartTool, linkRequest, linkSend};

// -1 not looked up yet, else 0 or 1.
std::int32_t gPopup = -1;

bool popup() {
  if (gPopup < 0) gPopup = xPlatformGetEnv("QDRMSCTRACEPOPUP") ? 1 : 0;
  return gPopup == 1;
}

// A successful reply "0 <number>": the number.
bool replyNumber(const std::string &reply, std::int32_t *number) {
  int status = -1, value = 0;
  if (std::sscanf(reply.c_str(), "%d %d", &status, &value) != 2 || status != 0) return false;
  *number = value;
  return true;
}

// The page address in a successful reply to show, '0 "http://..."' (an MSC
// editor that shows its diagrams on a web page says where), or "".
std::string pageAddress(const std::string &reply) {
  const std::size_t open = reply.find('"');
  const std::size_t close = reply.rfind('"');
  if (reply.compare(0, 2, "0 ") != 0 || open == std::string::npos || close <= open) return "";
  const std::string address = reply.substr(open + 1, close - open - 1);
  if (address.compare(0, 7, "http://") != 0 && address.compare(0, 8, "https://") != 0) return "";
  return address;
}

// The page address of the current MSC editor, "" when it gave none.
std::string gAddress;

void printAddress() {
  if (!gAddress.empty()) xPrintf("MSC viewer at %s\n", gAddress.c_str());
}

std::string format(const char *pattern, std::int32_t a, std::int32_t b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

xMscEditorLink xMscEditor = kToolLink;

void xResetMscEditorLink() { xMscEditor = kToolLink; }

void xMscEditorForgetEnvironment() { gPopup = -1; }

bool xMscEditorOpen() {
  std::int32_t &editor = xToolLink.mscEditorPid;
  std::int32_t &diagram = xToolLink.mscDiagramId;
  if (editor != 0 && xMscEditor.toolAlive(editor)) {
    printAddress();
    return true;
  }
  gAddress.clear();
  editor = xMscEditor.findTool(xToolTypeMscEditor);
  if (editor == 0) {
    editor = xMscEditor.startTool(xToolTypeMscEditor);
    diagram = 0;
    if (editor == 0) {
      xPrint("\nCould not start MSC editor.\n");
      return false;
    }
  }
  std::string reply;
  if (!xMscEditor.request(editor, xMsgMscCreate, format("%d SimulatorTrace \"\"", 16), &reply) ||
      !replyNumber(reply, &diagram)) {
    xPrint("\nCould not create an MSC diagram.\n");
    editor = 0;
    return false;
  }
  if (xMscEditor.request(editor, xMsgShow, format("%d \"\"", diagram), &reply)) gAddress = pageAddress(reply);
  printAddress();
  return true;
}

void xMscEditorInsert(const std::string &statement) {
  const std::int32_t editor = xToolLink.mscEditorPid;
  const std::int32_t diagram = xToolLink.mscDiagramId;
  std::string reply;
  if (!xMscEditor.request(editor, xMsgMscInsertObject,
                          format("%d 0 \"", diagram) + xMscEscape(statement) + "\"", &reply)) {
    xPrint("Error while drawing MSC event\n");
    return;
  }
  std::int32_t object = 0;
  if (!replyNumber(reply, &object)) return;
  const std::string show = popup() ? format("%d %d", diagram, object) : format("%d %d 0 0", diagram, object);
  if (!xMscEditor.request(editor, xMsgShowObject, show, &reply)) xPrint("Error while showing MSC event\n");
}

void xMscEditorNoteRunning() { xMscEditor.send(xToolLink.mscEditorPid, xMsgRaise, ""); }
