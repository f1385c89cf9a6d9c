#include "monitor/scope.h"

#include "kernel/schedule.h"
#include "kernel/system.h"

xScope xCurrentScope{};

void xSetDefaultScope() {
  xCurrentScope.service = nullptr;
  xCurrentScope.procedure = nullptr;
  xTimerInstance *timer = xFirstTimer();
  const bool timerDue = timer && xTimeLE(timer->expiry, xSysD.Now);
  if (timerDue || xInstanceListEmpty(&xSysD.readyQueue)) {
    xCurrentScope.instance = timer ? xPIdInstance(timer->receiver) : nullptr;
    if (xCurrentScope.instance) xCurrentScope.procedure = xCurrentScope.instance->activeProcedure;
    return;
  }
  xProcessInstance *first = xSysD.readyQueue.next;
  xCurrentScope.instance = first;
  if (first->ActiveSrv) {
    xCurrentScope.service = first->ActiveSrv;
    xCurrentScope.procedure = first->ActiveSrv->activeProcedure;
  } else {
    xCurrentScope.procedure = first->activeProcedure;
  }
}
