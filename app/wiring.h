// How sdlsim is put together: the command modules that make up the
// monitor, and everything the layers reach at run time only through the
// tables that the lower layer owns (the kernel's hook table, the monitor's
// tool port, the tool link's monitor interface).  Nothing below app/
// includes the monitor's neighbours; this file joins them.
#pragma once
#include <span>

#include "monitor/commands.h"

// Installs the package "Predefined", the monitor, its command modules, the
// MSC log, the tool link and its services, and the program's end.  The model is registered by the
// caller (xHooks.registerModel), so tests wire the same program around
// models of their own.  Call after xResetHooks().
void xWireSimulator();

// The command modules alone, for tests that build the monitor over hooks
// of their own (xSetCommandModules, then xInitMonitor).
std::span<const xCommandModule> xSimulatorModules();
