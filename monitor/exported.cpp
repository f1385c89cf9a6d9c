/*
 * Finds where the exported copy of a variable lies. The remote variables are collected from the
 * symbol table by a tree walk and handed to the lookup, which matches first the variable's name
 * and then the process and service of each exporter record. The lookup by address first searches
 * the active instances and their services for the record that holds the variable there, then goes
 * through the same lookup. Results point into the instance's or service's own record, so they are
 * valid only as long as that record.
 */
#include "monitor/exported.h"

#include <cstddef>
#include <cstring>

#include "kernel/system.h"

namespace {

// A node is added before its children are visited, which gives symbol-table order.
void collectRemoteVariables(const xEntityNode *node, std::vector<const xRemoteVariableNode *> &out) {
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == xEntityKind::RemoteVariable) out.push_back(static_cast<const xRemoteVariableNode *>(c));
    collectRemoteVariables(c, out);
  }
}

// The size of a record: what its node says, at least its header.
std::size_t recordSize(std::int32_t size, std::size_t minimum) {
  // The sign is tested before the cast, because a negative size would turn into a huge unsigned
  // one and pass as valid.
  return size > 0 && static_cast<std::size_t>(size) > minimum ? static_cast<std::size_t>(size) : minimum;
}

// Calls fn(instance, service) for every active instance of every process
// and every service of it (service null for the instance itself), until
// fn gives a result.
template <typename Fn>
void *findInInstances(const xEntityNode *node, Fn fn) {
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == xEntityKind::Process) {
      const auto *process = static_cast<const xProcessNode *>(c);
      for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
        if (void *found = fn(p, nullptr)) return found;
        for (xServiceInstance *s = p->Services; s; s = s->next)
          if (void *found = fn(p, s)) return found;
      }
    }
    // Nothing below a command node is searched; other nodes are entered at any depth, processes
    // included.
    if (c->kind == xEntityKind::Command) continue;
    if (void *found = findInInstances(c, fn)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<const xRemoteVariableNode *> xRemoteVariables() {
  std::vector<const xRemoteVariableNode *> list;
  collectRemoteVariables(&xSymbolTableRoot, list);
  return list;
}

// The instance is needed even when a service is given, since its process is compared with the
// exporter records.
void *xExportedCopy(const std::vector<const xRemoteVariableNode *> &remotes, const xVariableNode *variable,
                    xProcessInstance *instance, xServiceInstance *service) {
  if (!variable->name || !variable->name[0]) return nullptr;
  const xServiceNode *serviceNode = service ? service->service : nullptr;
  char *record = service ? reinterpret_cast<char *>(service) : reinterpret_cast<char *>(instance);
  const std::size_t size = service ? recordSize(service->service->instanceSize, sizeof(xServiceInstance))
                                   : recordSize(instance->process->instanceSize, sizeof(xProcessInstance));
  for (const xRemoteVariableNode *remote : remotes) {
    if (!remote->name || std::strcmp(remote->name, variable->name) != 0) continue;
    for (const xExporterRecord *e = remote->exporters; e; e = e->next) {
      // For a variable of the process itself serviceNode is null, so a record made for one of its
      // services does not match.
      if (e->process != instance->process || e->service != serviceNode) continue;
      // Negative values are refused before the casts. With a record of 120 bytes, offset 112 and
      // size 8 just fit, while offset 116 and size 8 reach 124 and give null.
      if (e->offset < 0 || remote->valueSize < 0 ||
          static_cast<std::size_t>(e->offset) + static_cast<std::size_t>(remote->valueSize) > size)
        return nullptr;
      return record + e->offset;
    }
  }
  return nullptr;
}

void *xExportedCopyAt(const xVariableNode *variable, const void *address) {
  if (!variable || !address) return nullptr;
  if (variable->kind != xEntityKind::Variable && variable->kind != xEntityKind::FormalParameter) return nullptr;
  const bool ofService = xIsServiceKind(variable->parent);
  if (!ofService && !xIsProcessKind(variable->parent)) return nullptr;
  const std::vector<const xRemoteVariableNode *> remotes = xRemoteVariables();
  if (remotes.empty()) return nullptr;
  const char *at = static_cast<const char *>(address);
  return findInInstances(&xSymbolTableRoot, [&](xProcessInstance *p, xServiceInstance *s) -> void * {
    // The offset counts from the service record or from the instance record, depending on the
    // variable's parent, so the other sort of record must not be compared.
    if (ofService != (s != nullptr)) return nullptr;
    const char *record = s ? reinterpret_cast<const char *>(s) : reinterpret_cast<const char *>(p);
    if (record + variable->offset != at) return nullptr;
    return xExportedCopy(remotes, variable, p, s);
  });
}
