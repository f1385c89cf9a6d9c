#include "kernel/procedure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "predefined/predefined.h"

namespace {

std::string gOut;

xSignalNode sigX{{xEntityKind::Signal, nullptr, nullptr, nullptr, "X"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
xSignalNode sigReply{{xEntityKind::RPCSignal, nullptr, nullptr, nullptr, "pREPLY_r"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
xSignalNode sigStart{{xEntityKind::StartupSignal, nullptr, nullptr, nullptr, "P"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};

xSignalNode *setX[] = {&sigX, nullptr};
xSignalNode *setXReply[] = {&sigX, &sigReply, nullptr};

// Process P with one state "idle"; procedure A inside it, B nested in A
// with a state "inB" that inputs X at restart address 42.
xStateNode *pStates[3];
xProcessNode procP{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "P"}, pStates, setX, nullptr, nullptr,
                   -1, 1, 0, nullptr, sizeof(xProcessInstance) + 16, 100, nullptr, -1, -1, nullptr, 0, 1, -1,
                   nullptr, 0, 0, nullptr, nullptr, nullptr, 0, ""};
const std::int8_t idleActions[] = {xInput, xDiscard};
const std::int32_t idleRestart[] = {11, 0, 0};
xStateNode pIdle{{xEntityKind::State, nullptr, nullptr, &procP, "idle"}, 1, idleActions, idleRestart, nullptr, nullptr, 0, nullptr, nullptr, ""};

std::int32_t bodyA(xProcessInstance *) { return 0; }
std::int32_t bodyB(xProcessInstance *) { return 0; }
xStateNode *bStates[3];
xProcedureNode procA{{xEntityKind::Procedure, nullptr, nullptr, &procP, "A"}, nullptr, nullptr, bodyA, nullptr,
                     sizeof(xProcedureInstance) + 8, nullptr, nullptr, 0, 0, nullptr, nullptr};
xProcedureNode procB{{xEntityKind::Procedure, nullptr, nullptr, &procA, "B"}, bStates, setX, bodyB, nullptr,
                     sizeof(xProcedureInstance), nullptr, nullptr, 0, 1, nullptr, nullptr};
const std::int8_t inBActions[] = {xInput, xDiscard};
const std::int32_t inBRestart[] = {42, 0, 0};
xStateNode bWait{{xEntityKind::State, nullptr, nullptr, &procB, "inB"}, 1, inBActions, inBRestart, nullptr, nullptr, 0, nullptr, nullptr, ""};

// Process Q with services S1, S2, S3; S1 and S2 input X, S1 also the reply.
void serviceTransition(xProcessInstance *) {}
xStateNode *sStates[3];
const std::int8_t sActions[] = {xInput, xInput, xDiscard};
const std::int32_t sRestart[] = {21, 22, 0, 0};
xServiceNode *qServices[4];
xProcessNode procQ{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "Q"}, nullptr, setXReply, qServices, nullptr,
                   -1, 1, 0, nullptr, sizeof(xProcessInstance), 100, nullptr, -1, -1, nullptr, 0, 2, -1,
                   nullptr, 0, 0, nullptr, nullptr, nullptr, 0, ""};
#define SERVICE(var, name, set, size)                                                                      \
  xServiceNode var {                                                                                       \
    {xEntityKind::Service, nullptr, nullptr, &procQ, name}, sStates, set, nullptr,                          \
        static_cast<std::int32_t>(sizeof(xServiceInstance)), nullptr, 0, size, nullptr, 0, nullptr,        \
        serviceTransition, nullptr, nullptr                                                                \
  }
SERVICE(srv1, "S1", setXReply, 2);
SERVICE(srv2, "S2", setX, 1);
SERVICE(srv3, "S3", nullptr, 0);
xStateNode sWait{{xEntityKind::State, nullptr, nullptr, nullptr, "s_wait"}, 1, sActions, sRestart, nullptr, nullptr, 0, nullptr, nullptr, ""};

class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xResetHooks();
    gOut.clear();
    xHooks.print = [](const char *t) { gOut += t; };
    xMonKernel.stopAfterError = 0;
    xInstanceListInit(&xSysD.readyQueue);
    xInstanceListInit(&xSysD.contWaitList);
    pStates[0] = &xStartStateNode;
    pStates[1] = &pIdle;
    bStates[0] = &xStartStateNode;
    bStates[1] = &bWait;
    sStates[0] = &xStartStateNode;
    sStates[1] = &sWait;
    qServices[0] = &srv1;
    qServices[1] = &srv2;
    qServices[2] = &srv3;
  }
  void TearDown() override {
    for (xProcessInstance *i : made) {
      if (xPIdIsCurrent(i->Self)) {
        while (i->Services) {
          i->ActiveSrv = i->Services;
          xReleaseService(i);
        }
        while (i->activeProcedure) xReturnProcedure(i);
        xStopInstance(i);
      }
    }
    xResetHooks();
    xMonKernel.stopAfterError = 0;
  }
  xProcessInstance *newInstance(xProcessNode *node) {
    xProcessInstance *i = xNewInstance(node, xNullPId).record->instance;
    made.push_back(i);
    return i;
  }
  std::vector<xProcessInstance *> made;
};

TEST_F(ProcedureTest, NestedCallsInterruptionAndResumptionInTheInnermostActivation) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  xCurrentSymbolNumber = 3;
  xProcedureInstance *a = xAllocProcedure(&procA);
  EXPECT_EQ(a->RestartPRD, &bodyA);
  xCallProcedure(a, inst, -1, 5);
  EXPECT_EQ(inst->activeProcedure, a);
  EXPECT_EQ(a->StaticFather, nullptr);
  EXPECT_EQ(inst->RestartAddress, 5);
  EXPECT_EQ(inst->callSymbol, 3);

  xCurrentSymbolNumber = 8;
  xProcedureInstance *b = xAllocProcedure(&procB);
  xCallProcedure(b, inst, 0, 7);
  EXPECT_EQ(inst->activeProcedure, b);
  EXPECT_EQ(b->caller, a);
  EXPECT_EQ(b->StaticFather, a) << "static level 0 reaches the caller's variables";
  EXPECT_EQ(a->RestartAddress, 7);
  EXPECT_EQ(a->callSymbol, 8);
  EXPECT_EQ(inst->RestartAddress, 5) << "the process's return point is untouched";

  // B waits in its own state; the process state is kept.
  xNextstate(inst, 1);
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(inst->State, 1);
  EXPECT_EQ(a->state, 0);
  // X arrives: the innermost activation resumes at B's input.
  xSignalInstance *x = xAllocSignal(&sigX, inst->Self, inst->Self);
  xOutput(x, nullptr);
  EXPECT_EQ(inst->SignalEntry, x);
  EXPECT_EQ(b->RestartAddress, 42);
  EXPECT_EQ(b->RestartPRD, &bodyB);
  EXPECT_EQ(a->RestartAddress, 7);

  // Return from B: A continues at the address given at the call.
  xReturnProcedure(inst);
  EXPECT_EQ(inst->activeProcedure, a);
  EXPECT_EQ(procB.freeList, b);
  xProcedureInstance *again = xAllocProcedure(&procB);
  EXPECT_EQ(again, b) << "released activations are reused";
  EXPECT_EQ(again->state, 0);
  EXPECT_EQ(again->caller, nullptr);
  procB.freeList = again;  // give it back unused
  xReturnProcedure(inst);
  EXPECT_EQ(inst->activeProcedure, nullptr);
}

TEST_F(ProcedureTest, ThreeServicesRunTheirStartTransitionsLastCreatedFirst) {
  xProcessInstance *inst = newInstance(&procQ);
  static std::vector<std::string> started;
  started.clear();
  xHooks.traceServiceStart = [](xProcessInstance *, xServiceInstance *s) { started.push_back(s->service->name); };
  inst->SignalEntry = xAllocSignal(&sigStart, inst->Self, xNullPId);
  xInsertReady(inst, 0);
  xStartServices(inst);
  EXPECT_EQ(started, (std::vector<std::string>{"S1", "S2", "S3"}));
  ASSERT_NE(inst->Services, nullptr);

  std::vector<std::string> ran;
  for (int step = 0; step < 4 && inst->SignalEntry; ++step) {
    ASSERT_TRUE(xSignalLinked(inst->SignalEntry)) << "startup signal queued again";
    xSignalUnlink(inst->SignalEntry);  // as the main loop does
    ran.push_back(inst->ActiveSrv->service->name);
    xNextstate(inst, 1);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"S3", "S2", "S1"}));
  for (xServiceInstance *s = inst->Services; s; s = s->next) EXPECT_EQ(s->state, 1) << s->service->name;
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xPortEmpty(&inst->InputPort));
}

TEST_F(ProcedureTest, SignalSavedByAServiceThatWaitsForAReply) {
  xProcessInstance *inst = newInstance(&procQ);
  // Services S2 (front) and S1, both started and in state 1.
  xAllocService(&srv1, inst)->state = 1;
  xServiceInstance *s2 = xAllocService(&srv2, inst);
  s2->state = 1;
  ASSERT_EQ(inst->Services, s2);
  // S2 calls a remote procedure and waits.
  inst->ActiveSrv = s2;
  xWaitForReply(inst, 77, &sigReply);
  EXPECT_EQ(s2->pREPLY_Waited_For, &sigReply);
  EXPECT_EQ(s2->RestartAddress, 77);
  EXPECT_EQ(s2->state, 1) << "waiting keeps the service's state";

  // X is in S2's signalSet: saved, although S1 could input it.
  EXPECT_EQ(xFindInputAction(&sigX, inst, 0), xSave);
  xSignalInstance *x = xAllocSignal(&sigX, inst->Self, inst->Self);
  xOutput(x, nullptr);
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_EQ(xPortLength(&inst->InputPort), 1);

  // The reply is input by the waiting service, which becomes active.
  inst->ActiveSrv = inst->Services->next;
  EXPECT_EQ(xFindInputAction(&sigReply, inst, 0), xInput);
  EXPECT_EQ(inst->ActiveSrv, s2);
}

TEST_F(ProcedureTest, WaitForReplyWithoutServices) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  inst->SignalEntry = xAllocSignal(&sigX, inst->Self, inst->Self);
  xInsertReady(inst, 0);
  xWaitForReply(inst, 9, &sigReply);
  EXPECT_EQ(inst->pREPLY_Waited_For, &sigReply);
  EXPECT_EQ(inst->RestartAddress, 9);
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
  EXPECT_EQ(xFindInputAction(&sigX, inst, 0), xSave);
  EXPECT_EQ(xFindInputAction(&sigReply, inst, 0), xInput);
}

TEST_F(ProcedureTest, TraceBackDuringStartTransitionAndInsideAProcedure) {
  xProcessInstance *inst = newInstance(&procP);
  xInsertReady(inst, 0);
  xReportOperatorError("Integer division with 0", "Division in sort Integer");
  EXPECT_NE(gOut.find("\nError in SDL Operator:\n  Division in sort Integer\n  Integer division with 0\nTRANSITION\n"),
            std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  State          : start state\n"), std::string::npos) << gOut;
  EXPECT_EQ(gOut.find("Procedure"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("TRACE BACK\n  Process        : P\n"), std::string::npos) << gOut;
  EXPECT_EQ(gOut.substr(gOut.size() - std::string(xReportEndLine).size()), xReportEndLine);

  gOut.clear();
  xMonKernel.stopAfterError = 0;
  inst->State = 1;
  xProcedureInstance *a = xAllocProcedure(&procA);
  xCallProcedure(a, inst, -1, 1);
  xProcedureInstance *b = xAllocProcedure(&procB);
  xCallProcedure(b, inst, 0, 2);
  b->state = 1;
  xReportAssertion("x > 0");
  EXPECT_NE(gOut.find(std::string(xAssertionHead) + "\nAssertion is false:\nx > 0\nTRANSITION\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  Procedure      : B\n  State          : idle\n  Procedure state: inB\n"), std::string::npos) << gOut;
  EXPECT_EQ(xMonKernel.stopAfterError, 1);
}

TEST_F(ProcedureTest, DecisionErrorInsideAProcedureStopsAllInput) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  xInsertReady(inst, 0);
  xCallProcedure(xAllocProcedure(&procA), inst, -1, 1);
  const std::int32_t value = 4;
  xReportDecisionError(&value, &xTypeInteger);
  EXPECT_NE(gOut.find("\nError in SDL Decision: Value is 4:\n\nEntering decision error state\n"), std::string::npos) << gOut;
  EXPECT_EQ(xCurrentStateNumber(inst), -2);
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
  xSignalInstance *x = xAllocSignal(&sigX, inst->Self, inst->Self);
  xOutput(x, nullptr);
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_EQ(xPortLength(&inst->InputPort), 1) << "kept in the port, never consumed";
}

TEST_F(ProcedureTest, ErrorExpressionYieldsZeroedAreas) {
  auto *small = static_cast<unsigned char *>(xReportErrorExpression(4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small[i], 0);
  auto *large = static_cast<unsigned char *>(xReportErrorExpression(64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(large[i], 0);
  EXPECT_EQ(static_cast<int>(gOut.find("\nUser specified error: SDL error expression found\n\n")) > 0, true);
  xReleaseErrorExpressionAreas();
}

}  // namespace
