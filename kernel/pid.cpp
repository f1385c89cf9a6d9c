#include "kernel/pid.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/instance.h"
#include "platform/platform.h"

std::int32_t xKnownNodeNumber = 0;

std::int32_t xFindNodeNumber() {
  const std::int64_t pid = xPlatformProcessId();
  std::int32_t node = static_cast<std::int32_t>(pid < 0 ? -pid : pid);
  if (node == 0) node = 1;  // 0 is the node number of NULL
  xKnownNodeNumber = node;
  return node;
}

bool xPIdIsCurrent(xPId pid) {
  xProcessInstance *inst = xPIdInstance(pid);
  return inst && inst->Self.record == pid.record;
}

void xPIdTextBasic(xPId pid, char *buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  if (xIsNullPId(pid)) {
    std::snprintf(buffer, size, "null");
  } else if (pid.node != xGlobalNodeNumber() || !pid.record || !pid.record->instance) {
    std::snprintf(buffer, size, "%d %p", pid.node, static_cast<void *>(pid.record));
  } else {
    const xProcessInstance *inst = pid.record->instance;
    std::snprintf(buffer, size, "%s:%d%s", inst->process->name, pid.record->instanceNumber,
                  inst->Self.record == pid.record ? "" : "+");
  }
}
