#include "monitor/textforms.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/system.h"

namespace {

// Does another entity of the same kind carry the same name?
bool nameUnique(const xEntityNode *node) { return xSameNameCount(node) <= 1; }

bool neverQualified(xEntityKind k) {
  return k == xEntityKind::State || k == xEntityKind::Timer || k == xEntityKind::Variable ||
         k == xEntityKind::FormalParameter || k == xEntityKind::Literal;
}

bool appearsInQualifier(xEntityKind k) {
  switch (k) {
    case xEntityKind::Package: case xEntityKind::Procedure: case xEntityKind::Operator:
    case xEntityKind::Process: case xEntityKind::ProcessType: case xEntityKind::Service:
    case xEntityKind::ServiceType: case xEntityKind::Sort: case xEntityKind::Syntype:
    case xEntityKind::SystemType: case xEntityKind::Block: case xEntityKind::BlockType:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string xQualifierText(const xEntityNode *node, std::int32_t blockInstance) {
  std::vector<const xEntityNode *> path;
  for (const xEntityNode *p = node->parent; p && p != &xSymbolTableRoot; p = p->parent) {
    const bool systemAsParent = p->kind == xEntityKind::System && p == node->parent;
    if (appearsInQualifier(p->kind) || systemAsParent) path.insert(path.begin(), p);
  }
  std::string text = "<<";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) text += "/";
    text += xEntityClassWord(path[i]->kind);
    text += " ";
    text += path[i]->name;
    if (path[i]->kind == xEntityKind::Block && blockInstance > 0) text += ":" + std::to_string(blockInstance);
  }
  return text + ">>";
}

std::string xSortDisplayName(const xTypeDescriptor *type) {
  if (!type) return "";
  if (type->sortNode) return xEntityText(type->sortNode);
  return type->name ? type->name : "";
}

std::string xEntityText(const xEntityNode *node) {
  if (!node) return "";
  if (neverQualified(node->kind) || nameUnique(node)) return node->name;
  return xQualifierText(node) + " " + node->name;
}

namespace {
// The instance whose PId text needs the qualifier of its process before it.
const xProcessInstance *qualifiedInstance(xPId pid) {
  xProcessInstance *inst = pid.record && pid.node == xGlobalNodeNumber() ? pid.record->instance : nullptr;
  return inst && (!nameUnique(inst->process) || inst->process->blockGroup != 0) ? inst : nullptr;
}
}  // namespace

std::string xPIdText(xPId pid) {
  char text[200];
  xPIdTextBasic(pid, text, sizeof text);
  if (const xProcessInstance *inst = qualifiedInstance(pid))
    return xQualifierText(inst->process, inst->BlockInstNumber) + " " + text;
  return text;
}

namespace {
// The texts of the last PIds appended that needed no qualifier, with all
// they were made of: the monitor reports the same receiver and sender signal
// after signal.  A text is given again only for the same record, still of
// the same instance of the same process, with the same number, the same
// incarnation and the same node numbers, while the symbol table (which
// decides on the qualifier) is unchanged.
struct PIdTextBefore {
  std::uint64_t version = 0;  // xPathGraphVersion + 1; 0: empty
  std::int32_t node = 0;
  std::int32_t globalNode = 0;
  const xPIdRecord *record = nullptr;
  const xProcessInstance *instance = nullptr;
  const xEntityNode *process = nullptr;
  const xPIdRecord *self = nullptr;
  std::int32_t number = 0;
  std::string text;

  bool holds(xPId pid) const {
    const xProcessInstance *inst = pid.record->instance;
    return version == xPathGraphVersion + 1 && record == pid.record && node == pid.node &&
           globalNode == xGlobalNodeNumber() && instance == inst && process == inst->process &&
           self == inst->Self.record && number == pid.record->instanceNumber;
  }
};
std::array<PIdTextBefore, 2> gPIdTextBefore;
std::size_t gPIdTextNext = 0;
}  // namespace

void xAppendPIdText(std::string &out, xPId pid) {
  const bool rememberable = pid.record && pid.record->instance;
  if (rememberable)
    for (const PIdTextBefore &before : gPIdTextBefore)
      if (before.holds(pid)) {
        out += before.text;
        return;
      }
  if (qualifiedInstance(pid)) {
    out += xPIdText(pid);
    return;
  }
  char text[200];
  xPIdTextBasic(pid, text, sizeof text);
  out += text;
  if (!rememberable) return;
  const xProcessInstance *inst = pid.record->instance;
  PIdTextBefore &slot = gPIdTextBefore[gPIdTextNext];
  gPIdTextNext = (gPIdTextNext + 1) % gPIdTextBefore.size();
  slot = {xPathGraphVersion + 1, pid.node, xGlobalNodeNumber(), pid.record, inst, inst->process, inst->Self.record,
          pid.record->instanceNumber, text};
}

void xPIdTextInto(xPId pid, char *buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  // Most PIds need no qualifier: their text is put straight into the buffer.
  if (qualifiedInstance(pid)) std::snprintf(buffer, size, "%s", xPIdText(pid).c_str());
  else xPIdTextBasic(pid, buffer, size);
}

std::string xProcedureInstanceText(const xProcedureInstance *activation, const xProcessInstance *) {
  if (!activation) return "";
  int number = 1;
  for (const xProcedureInstance *p = activation->caller; p; p = p->caller)
    if (p->procedure == activation->procedure) ++number;
  return xEntityText(activation->procedure) + ":" + std::to_string(number);
}
