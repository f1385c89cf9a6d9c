// The text forms of entities, PIds and procedure activations in the
// monitor's notation: a name is qualified by the path of its enclosing
// units ("<<Block b/Process p>> x") only where it is not unique.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "kernel/procedure.h"
#include "kernel/types.h"

std::string xEntityText(const xEntityNode *node);
// The display name of a sort: the entity text of its symbol-table node
// ("charstring"), or the descriptor's own name when it has no node.  The
// monitor shows a value's sort with it wherever it shows the value
// ("nonce (charstring) = ...", " (charstring) = '' : ").
std::string xSortDisplayName(const xTypeDescriptor *type);
// How many entities of the node's kind carry its name (from the monitor's
// entity index, rebuilt when the symbol table changes).
std::int32_t xSameNameCount(const xEntityNode *node);
// The qualifier alone; a block instance number above 0 follows the block.
std::string xQualifierText(const xEntityNode *node, std::int32_t blockInstance = 0);
std::string xPIdText(xPId pid);
// "<procedure>:<n>", n counting the activations of the same procedure in
// the call chain.
std::string xProcedureInstanceText(const xProcedureInstance *activation, const xProcessInstance *owner);
// Hook form of xPIdText for the kernel's reports, cut to size.
void xPIdTextInto(xPId pid, char *buffer, std::size_t size);
// xPIdText(pid) added to the end of out, without a text of its own when the
// PId needs no qualifier.
void xAppendPIdText(std::string &out, xPId pid);
