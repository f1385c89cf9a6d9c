// Test helper: the monitor started on the system that a test (or a fuzz
// target) has built and started.
#pragma once
#include "app/wiring.h"
#include "kernel/hooks.h"
#include "monitor/monitor.h"
#include "monitor/console.h"

// As the program's start leaves it: the program's command modules, the
// command table, the modules' installs and hooks, the simulation stopped at the command loop.  The
// kernel prints through the monitor's output (which a Console captures),
// and keyboard polling is off, so that a run never waits for the console.
inline void startMonitor() {
  xSetCommandModules(xSimulatorModules());
  xInitMonitor();
  xHooks.print = xPrint;
  xMonState.keyboardPolling = 0;
}

// For tests that run the system themselves (m.run(), the run commands):
// no stop is requested, so a run goes on until something stops it.
inline void startMonitorRunning() {
  startMonitor();
  xMonState.stopRequested = 0;
}
