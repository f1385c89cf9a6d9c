// Help: the command overview and the help text of a command (Help), what
// is new (News), both from the help file; and the working directory (Cd).
#pragma once
#include <string>

#include "monitor/commands.h"

// The file name of the help file found, or "" (after printing why not).
std::string xLocateHelpFile();

// The rows of Help, News and Cd.
xCommandRows xHelpCommands();
