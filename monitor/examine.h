// Examine and list commands: instance and queue listings, variables and
// their components, the static structure of the system, and the display
// settings of the value writer.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/instance.h"
#include "kernel/signal.h"
#include "monitor/commands.h"
#include "predefined/sorts.h"

// Component selection, shared by Examine-Variable and Assign-Value.  Reads
// the selection from the command line (indexes, ranges, "!" and "->"
// components, "*>" dereferences) starting at the value of `type` at
// `address`, named `name`; then prints (and in assign mode first reads and
// assigns) the selected value.  False when the selection failed (the
// message has been printed) or was abandoned.
enum class xSelectMode : std::int32_t { Examine = 0, Assign = 1 };
bool xSelectComponent(xSelectMode mode, const std::string &name, const xTypeDescriptor *type, void *address);

// Can a value of the sort have components that xSelectComponent selects?
bool xHasComponents(const xTypeDescriptor *type);

// Instance lists: the heading and one instance with its continuation lines
// (qualifier, service, procedure), each continuation line starting with
// the prefix.
void xListInstanceHeading();
void xListInstanceLine(xProcessInstance *instance, const char *prefix);

// Number of signals of the input port, startup signals not counted.
std::int32_t xInputPortCount(xProcessInstance *instance);

// "<prefix>Parameter(s) : v1, v2\n" for a signal or timer with parameters;
// nothing for one without.
void xPrintSignalParameters(const char *prefix, xSignalInstance *signal);

// The rows of the examine, list and notation commands.
xCommandRows xExamineCommands();
