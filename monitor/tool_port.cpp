/*
 * Fills the tool port with small functions that do nothing or return a neutral answer, so calls
 * through the untouched port need no null test. One constant table serves both as the initial
 * value and as what the reset copies back.
 */
#include "monitor/tool_port.h"

namespace {
bool no() { return false; }
void nothing() {}
void noText(const char *) {}
int noDescriptor() { return -1; }
void noReply(const std::string &) {}
std::string unchanged(const std::string &reference) { return reference; }
std::int32_t noViewer(const char *) { return 0; }
std::string empty() { return {}; }

constexpr xMonitorToolPort kAlone{
    .connected = no,
    .uiAttached = no,
    .uiOutput = noText,
    .uiReady = nothing,
    .uiCommandDone = nothing,
    .waitForUiCommand = nothing,
    .descriptor = noDescriptor,
    .messageWaiting = no,
    .replyWanted = no,
    .sendReply = noReply,
    .editorConnected = no,
    .breakpointsChanged = nothing,
    .convertFromEditor = unchanged,
    .showCoverage = noViewer,
    .helpDirectory = empty,
    .firstEntry = empty,
};
}  // namespace

xMonitorToolPort xMonTools = kAlone;

void xResetMonitorToolPort() { xMonTools = kAlone; }
