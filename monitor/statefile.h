// Save-State and Restore-State: the whole running system written as a file
// of monitor commands, and read back by running that file as an include
// file while the system is rebuilt from scratch.
//
// A state file creates every instance that was ever created (so instance
// numbers come back the same), sets Now and the timers, then gives each
// live instance its input port, state, restart point, variables,
// procedure activations and services, stops the instances that had
// stopped, orders the ready queue and ends with "xSet RestoreDone".  The
// lines that no other command can express are sub-commands of xSet, which
// is accepted only while a restore runs.
#pragma once
#include <string>

#include "monitor/commands.h"

// The text of a state file for the system as it is now (what Save-State
// writes); valid until the next call.
const std::string &xStateText();

// Replaces the running system by the state of a text that xStateText gave,
// read as Restore-State reads a file but from memory, without a word on the
// console and whatever the instances were doing (a transition stopped
// inside is ended first).  True when the text was read to its end.
bool xRestoreStateText(const std::string &text);

// The rows of Save-State, Restore-State and xSet; the install function
// gives the value writer and reader the encoder and decoder of references
// relative to instances.
xCommandRows xStateCommands();
void xInstallStateCommands();
