// The services the simulator offers and uses over the tool link: signals
// between the simulated system's environment and other tools (the router
// or the test tool, which then also drives simulated time), the diagram
// editor's Breakpoints menu and breakpoint marks, showing a symbol through
// the organizer, the coverage viewer, the environment UI, and the
// directory conversion of symbol references on their way to and from the
// editors.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "kernel/signal.h"

struct xCommandRow;

// The command rows (environment, test tool, UI tools, editor,
// GR-Conversion) and what the module installs: the environment output hook
// and the show-symbol hook.
std::span<const xCommandRow> xServiceCommands();
void xInstallServices();

// Sends the symbol breakpoints to the connected diagram editor (nothing
// without one).
void xSendBreakpointsToEditor();

// At the first monitor entry: the directory conversion from the
// environment, and, with a controlling UI, the working directory that the
// organizer gives (empty when there is none).
std::string xServicesFirstEntry();

// A signal text received from the router (message 26001) or, with
// `fromTestTool`, a reply of the test tool that begins with the status and
// the channel name.  Texts that do not concern this program are ignored.
void xEnvironmentInput(const char *text, bool fromTestTool);

// The exchange with the test tool that offers it the next time and takes
// its signals; run by the poll while VORN communication is on.
void xTestToolSchedule();

// Disconnects the editor without a word (at the end of the tool link).
void xDisconnectEditorSilently();

// Shows the coverage file in the coverage viewer; the viewer's pid, 0 when
// none could be had.
std::int32_t xShowCoverage(const char *coverageFile);

// The installation's help directory as the router gives it; empty when
// not connected or on any failure.
std::string xRouterHelpDirectory();

// The directory conversion of symbol references: to the editors (from-text
// replaced by to-text) and back (to-text by from-text); unchanged without
// a conversion or an occurrence.
std::string xConvertToEditor(const std::string &reference);
std::string xConvertFromEditor(const std::string &reference);

// Backslash before every '"' and '\\' (texts for the editor and organizer).
std::string xEscapeForTool(const std::string &text);

// The signal text of a signal that leaves for another tool; the test tool
// gets the channel name first and its own value notation.  Exposed for
// tests.
std::string xEnvironmentSignalText(xSignalInstance *signal, const char *channelName, bool forTestTool);

// Resets the module's state (start-up, tests).
void xResetServices();
