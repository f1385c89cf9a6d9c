// What the commands that change the running system share: the commands
// that send and remove signals (signals.cpp) and those that act on
// instances (instances.cpp).  Internal to those two files.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "monitor/console.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"

namespace xchange {

// The trace-suppressing counter raised around a kernel call: the kernel's
// traces stay silent and the command prints its own report.
struct Quiet {
  Quiet() { ++xSuppressTrace; }
  ~Quiet() { --xSuppressTrace; }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;
};

// A kernel flag set for the duration of a call.
struct FlagScope {
  std::int32_t &flag;
  explicit FlagScope(std::int32_t &f) : flag(f) { flag = 1; }
  ~FlagScope() { flag = 0; }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;
};

// Commands that work on the scope: without one the scope is shown (which
// says that there is none).
inline bool haveScope() {
  if (xCurrentScope.instance) return true;
  xShowScope(true);
  return false;
}

inline std::string pidText(xPId pid) { return xPIdText(pid); }

// A service of the instance by name, with "-" or an empty answer as the
// default.  Returns false when the answer named nothing.
inline bool askServiceOf(xProcessInstance *instance, xServiceInstance **service, bool *isDefault) {
  *service = nullptr;
  *isDefault = false;
  xEntityNode *typeUnit = instance->process->typeLink ? instance->process->typeLink : instance->process;
  bool chosenDefault = false;
  xEntityNode *node = xAskEntity("Service : ", xMaskOf(xEntityKind::Service) | xMaskOf(xEntityKind::ServiceType),
                                 typeUnit, true, nullptr, &chosenDefault);
  if (chosenDefault) {
    xSkipToken({xxEoln});
    *isDefault = true;
    return true;
  }
  if (!node) return false;
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->service == node || s->service->typeLink == node) *service = s;
  return true;
}

// Moves entry `from` of a circular list to position `to` (1-based): after
// the entry at `to` when moving backwards, before it when moving forwards.
template <typename T>
void moveEntry(T *head, std::int32_t from, std::int32_t to) {
  T *moving = nullptr, *target = nullptr;
  std::int32_t n = 0;
  for (T *e = head->next; e != head; e = e->next) {
    ++n;
    if (n == from) moving = e;
    if (n == to) target = e;
  }
  if (!moving || !target) return;
  moving->prev->next = moving->next;
  moving->next->prev = moving->prev;
  if (from < to) {
    moving->prev = target;
    moving->next = target->next;
  } else {
    moving->next = target;
    moving->prev = target->prev;
  }
  moving->prev->next = moving;
  moving->next->prev = moving;
}

// The texts in which the two Rearrange commands differ.
struct RearrangeTexts {
  const char *empty, *single, *entryPrompt, *newEntryPrompt;
};

// The body of both Rearrange commands: asks for an entry of the queue of
// `count` entries and its new place, and moves it; true when it moved.
template <typename T>
bool rearrange(T *head, std::int32_t count, const RearrangeTexts &texts) {
  if (count == 0) {
    xPrint(texts.empty);
    return false;
  }
  if (count == 1) {
    xPrint(texts.single);
    return false;
  }
  const std::int32_t from = xAskEntry(texts.entryPrompt, count);
  if (from < 1) return false;
  const std::int32_t to = xAskEntry(texts.newEntryPrompt, count);
  if (to < 1) return false;
  if (from == to) {
    xPrint("Entries equal. No rearrangement\n");
    return false;
  }
  moveEntry(head, from, to);
  return true;
}

}  // namespace xchange
