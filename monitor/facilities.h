// Smaller monitor facilities: Help and News from the help file, the
// working directory, performance simulation (simulated time charged per
// executed symbol), and the values of a model's external synonyms.
#pragma once
#include <cstdint>
#include <string>

#include "monitor/commands.h"

struct xTypeDescriptor;

// Charges the delay of the next symbol of the running instance (-1: the
// symbol where its unit restarts) while performance simulation is on.
void xChargeSymbolDelay(std::int32_t symbolNumber);
// Called once a transition is about to start (the monitor check).
void xChargeTransitionStart();

// Reads the value of an external synonym of the model (at start): from the
// synonym file, or from the user.
void xReadExternalSynonym(void *value, const xTypeDescriptor *type, const char *name);
// External synonyms are still to be asked for (first step of the monitor
// initialisation).
void xResetExternalSynonyms();

// The file name of the help file found, or "" (after printing why not).
std::string xLocateHelpFile();

// The rows of Help, News, Cd and the delay commands.
xCommandRows xFacilityCommands();
// Start values: kind delays, no symbol delays, performance simulation off.
void xInstallFacilities();
