#include "kernel/pid.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // "name:number", "+" after it for an earlier incarnation; put together
    // by hand (this text is made for every signal the monitor sends) and cut
    // to the buffer as snprintf would.
    const xProcessInstance *inst = pid.record->instance;
    char number[16];
    const auto digits = std::to_chars(number, number + sizeof number, pid.record->instanceNumber);
    std::size_t at = 0;
    auto append = [&](const char *from, std::size_t length) {
      const std::size_t room = size - 1 - at;
      const std::size_t n = length < room ? length : room;
      std::memcpy(buffer + at, from, n);
      at += n;
    };
    append(inst->process->name, std::strlen(inst->process->name));
    append(":", 1);
    append(number, static_cast<std::size_t>(digits.ptr - number));
    if (inst->Self.record != pid.record) append("+", 1);
    buffer[at] = '\0';
  }
}
