// Ready queue, continuous wait list, timer queue and the transition-dispatch
// protocol between the kernel and generated transition functions.
#pragma once
#include <cstdint>

#include "kernel/instance.h"
#include "kernel/signal.h"
#include "kernel/time.h"

// --- instance lists (ready queue, continuous wait list) ---
void xInstanceListInit(xProcessInstance *head);
bool xInstanceListEmpty(const xProcessInstance *head);
// Removes an instance from whichever list it is in (no-op when in none).
void xUnlinkInstance(xProcessInstance *instance);
// Inserts by priority: smaller numbers first, equal priorities in arrival
// order; with behindFirst the instance never goes before the first entry.
void xInsertReady(xProcessInstance *instance, std::int32_t behindFirst);
// Puts an instance at the front of the continuous wait list.
void xInsertContinuousWait(xProcessInstance *instance);
// Re-evaluates every instance of the continuous wait list with xNextstate.
void xReevaluateContinuousWaitList();
// The state number that the instance waits in now (innermost procedure,
// active service, or the instance).
std::int32_t xCurrentStateNumber(xProcessInstance *instance);

// --- timers ---
void xSetTimer(xTime time, xSignalInstance *timer);
// RESET with a template naming the timer and its parameters; releases it.
void xResetTimer(xSignalInstance *timerTemplate);
// RESET of a timer without parameters.
void xResetTimerOf(xProcessInstance *owner, xSignalNode *timer);
std::int32_t xTimerActive(xSignalNode *timer, xProcessInstance *owner);
void xFireTimer(xSignalInstance *timer);
// Removes every timer of the instance from the timer queue (STOP).
void xRemoveTimersOf(xProcessInstance *instance);
// First timer of the queue, or null when the queue is empty.
xTimerInstance *xFirstTimer();
// Number of active timers.
std::int32_t xTimerCount();
// Clears the timer queue index (start-up; tests).
void xTimerIndexReset();

// --- transition dispatch ---
// Forgets what the symbol steps keep of the units (a new symbol table).
void xResetSymbolCaches();
void xMarkSymbol(std::int32_t symbolNumber);
// Makes a symbol the current one without a stop check (a symbol that
// shares its place with the one before it, such as a call inside a
// decision).
void xSetCurrentSymbol(xProcessInstance *instance, std::int32_t symbolNumber);
std::int32_t xBetweenSymbols(xProcessInstance *instance, const char *file, std::int32_t line,
                             std::int32_t symbolNumber, std::int32_t newSymbol);
