// Delays and performance simulation: simulated time charged for every
// executed symbol, by the symbol's kind and by the symbol itself, while
// performance simulation is on; the commands that list, define, save and
// remove the delays and switch it on and off.
#pragma once
#include <cstdint>

#include "monitor/commands.h"

// Charges the delay of the next symbol of the running instance (-1: the
// symbol where its unit restarts) while performance simulation is on.
void xChargeSymbolDelay(std::int32_t symbolNumber);
// Called once a transition is about to start (the monitor check).
void xChargeTransitionStart();

// The rows of the delay commands and Performance-Simulation.
xCommandRows xDelayCommands();
// Start values: kind delays, no symbol delays, performance simulation off.
void xInstallDelays();
