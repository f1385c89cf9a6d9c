/*
 * Checks how an SDL runtime kernel handles procedure calls inside a process, services that share
 * one process instance, and the text of runtime error reports. The symbol-table nodes are built by
 * hand as globals, and the fixtures fill the state and service tables before each test. The
 * ProcedureTest cases call kernel functions directly and inspect the instance records afterwards.
 * ServiceLoopTest builds on that fixture and runs real main-loop steps, with transition functions
 * that log what they did in global vectors and maps. Those globals and the kernel's queues and
 * hooks outlive a test, so they must be reset in SetUp before any instance is created.
 */
#include "kernel/procedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "predefined/predefined.h"
#include "predefined/value_reports.h"

namespace {

// Collects what the kernel prints through the print hook, so that report texts can be searched.
std::string gOut;

xSignalNode sigX{{xEntityKind::Signal, nullptr, nullptr, nullptr, "X"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
xSignalNode sigReply{{xEntityKind::RPCSignal, nullptr, nullptr, nullptr, "pREPLY_r"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
xSignalNode sigStart{{xEntityKind::StartupSignal, nullptr, nullptr, nullptr, "P"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};

// Signal sets end with a null entry. The action and restart tables of the states below run
// parallel to these sets.
xSignalNode *setX[] = {&sigX, nullptr};
xSignalNode *setXReply[] = {&sigX, &sigReply, nullptr};

// Process P with one state "idle"; procedure A inside it, B nested in A
// with a state "inB" that inputs X at restart address 42.
xStateNode *pStates[3];
xProcessNode procP{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "P"}, pStates, setX, nullptr, nullptr,
                   -1, 1, 0, nullptr, sizeof(xProcessInstance) + 16, 100, nullptr, -1, -1, nullptr, 0, 1, -1,
                   nullptr, 0, 0, nullptr, nullptr, nullptr, 0, ""};
// Slot 0 belongs to sigX, the first entry of setX: input at restart address 11. The xDiscard slot
// lines up with the null end of the set.
const std::int8_t idleActions[] = {xInput, xDiscard};
const std::int32_t idleRestart[] = {11, 0, 0};
xStateNode pIdle{{xEntityKind::State, nullptr, nullptr, &procP, "idle"}, 1, idleActions, idleRestart, nullptr, nullptr, 0, nullptr, nullptr, ""};

// The bodies do nothing; the tests use their addresses to recognise which procedure an
// activation's RestartPRD points to.
std::int32_t bodyA(xProcessInstance *) { return 0; }
std::int32_t bodyB(xProcessInstance *) { return 0; }
// Indexed by state number: SetUp puts the shared start state at 0 and bWait at 1, and the last
// entry stays null.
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
// Parallel to setXReply: X is input at 21 and the reply at 22. For S2, whose set is setX, slot 0
// is again X.
const std::int8_t sActions[] = {xInput, xInput, xDiscard};
const std::int32_t sRestart[] = {21, 22, 0, 0};
xServiceNode *qServices[4];
xProcessNode procQ{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "Q"}, nullptr, setXReply, qServices, nullptr,
                   -1, 1, 0, nullptr, sizeof(xProcessInstance), 100, nullptr, -1, -1, nullptr, 0, 2, -1,
                   nullptr, 0, 0, nullptr, nullptr, nullptr, 0, ""};
// The size argument is the number of signals in the set without its null end, so it must change
// together with the set: 2 for S1, 1 for S2, 0 for S3. All three services share sStates, so state
// 1 is s_wait in each.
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

// Resets kernel state around each test and remembers the instances made through newInstance, so
// that TearDown can dismantle those a test leaves alive.
class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooks set by an earlier test would still be installed, so they are cleared before the print
    // hook is set.
    xResetHooks();
    gOut.clear();
    xHooks.print = [](const char *t) { gOut += t; };
    // Error reports raise this flag, and it would otherwise carry over into the next test.
    xMonKernel.stopAfterError = 0;
    xInstanceListInit(&xSysD.readyQueue);
    xInstanceListInit(&xSysD.contWaitList);
    // Entry 0 is the start state, which is the state number of a new instance or activation; the
    // waiting state is number 1.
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
      // An instance that the test itself has stopped no longer has a current PId and must not be
      // released twice.
      if (xPIdIsCurrent(i->Self)) {
        while (i->Services) {
          // xReleaseService works on the active service, so the front of the list is made active
          // each time until the list is empty. Services and procedure activations go first,
          // because stopping an instance that still has services ends a single service rather than
          // the instance.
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
  // Makes an instance without running its start transition; tests that need a waiting process set
  // State themselves.
  xProcessInstance *newInstance(xProcessNode *node) {
    xProcessInstance *i = xNewInstance(node, xNullPId).record->instance;
    made.push_back(i);
    return i;
  }
  std::vector<xProcessInstance *> made;
};

// Process P calls A, and A calls B. Each call stores the return address and the calling symbol in
// the caller's record: the process instance for A, and A's activation for B.
TEST_F(ProcedureTest, NestedCallsInterruptionAndResumptionInTheInnermostActivation) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  // The call copies the current symbol number into callSymbol. Using 3 here and 8 for the second
  // call shows which record each call wrote.
  xSetCurrentSymbolNumber(3);
  xProcedureInstance *a = xAllocProcedure(&procA);
  EXPECT_EQ(a->RestartPRD, &bodyA);
  xCallProcedure(a, inst, -1, 5);
  EXPECT_EQ(inst->activeProcedure, a);
  // Level -1 gives the activation no static father, while level 0 in the next call makes the
  // caller the static father.
  EXPECT_EQ(a->StaticFather, nullptr);
  EXPECT_EQ(inst->RestartAddress, 5);
  EXPECT_EQ(inst->callSymbol, 3);

  xSetCurrentSymbolNumber(8);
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
  // With a procedure active, xNextstate sets the state of the innermost activation and leaves the
  // outer ones alone.
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(inst->State, 1);
  EXPECT_EQ(a->state, 0);
  // X arrives: the innermost activation resumes at B's input.
  xSignalInstance *x = xAllocSignal(&sigX, inst->Self, inst->Self);
  xOutput(x, nullptr);
  EXPECT_EQ(inst->SignalEntry, x);
  // 42 is inBRestart[0], the slot of sigX in setX. Had the process state "idle" been used instead,
  // the address would be 11.
  EXPECT_EQ(b->RestartAddress, 42);
  EXPECT_EQ(b->RestartPRD, &bodyB);
  // A's return address must survive B's input, since the return from B continues there.
  EXPECT_EQ(a->RestartAddress, 7);

  // Return from B: A continues at the address given at the call.
  xReturnProcedure(inst);
  EXPECT_EQ(inst->activeProcedure, a);
  EXPECT_EQ(procB.freeList, b);
  xProcedureInstance *again = xAllocProcedure(&procB);
  EXPECT_EQ(again, b) << "released activations are reused";
  // A reused record must come back with its state and caller cleared; this one still held state 1
  // and caller A when it was released.
  EXPECT_EQ(again->state, 0);
  EXPECT_EQ(again->caller, nullptr);
  // This activation was never called, so no return would release it.
  procB.freeList = again;  // give it back unused
  xReturnProcedure(inst);
  EXPECT_EQ(inst->activeProcedure, nullptr);
}

// Services are created in declaration order but each is put at the front of the list. The start
// transitions walk the list from the front and therefore run in reverse order of creation.
TEST_F(ProcedureTest, ThreeServicesRunTheirStartTransitionsLastCreatedFirst) {
  xProcessInstance *inst = newInstance(&procQ);
  // Static because the hook lambda has no captures and could not reach an ordinary local. It keeps
  // its contents between runs, hence the clear.
  static std::vector<std::string> started;
  started.clear();
  xHooks.traceServiceStart = [](xProcessInstance *, xServiceInstance *s) { started.push_back(s->service->name); };
  inst->SignalEntry = xAllocSignal(&sigStart, inst->Self, xNullPId);
  xInsertReady(inst, 0);
  xStartServices(inst);
  EXPECT_EQ(started, (std::vector<std::string>{"S1", "S2", "S3"}));
  ASSERT_NE(inst->Services, nullptr);

  std::vector<std::string> ran;
  // Three rounds are expected; the limit of 4 ends the loop if the startup signal were never
  // released.
  for (int step = 0; step < 4 && inst->SignalEntry; ++step) {
    ASSERT_TRUE(xSignalLinked(inst->SignalEntry)) << "startup signal queued again";
    xSignalUnlink(inst->SignalEntry);  // as the main loop does
    ran.push_back(inst->ActiveSrv->service->name);
    // Ends the start transition of the active service. While another service has yet to start,
    // this queues the same startup signal again and makes that service active; after the last one
    // SignalEntry becomes null.
    xNextstate(inst, 1);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"S3", "S2", "S1"}));
  for (xServiceInstance *s = inst->Services; s; s = s->next) EXPECT_EQ(s->state, 1) << s->service->name;
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xPortEmpty(&inst->InputPort));
}

// The wait for a reply belongs to one service, but it affects how signals for the whole process
// are treated.
TEST_F(ProcedureTest, SignalSavedByAServiceThatWaitsForAReply) {
  xProcessInstance *inst = newInstance(&procQ);
  // Services S2 (front) and S1, both started and in state 1.
  xAllocService(&srv1, inst)->state = 1;
  xServiceInstance *s2 = xAllocService(&srv2, inst);
  s2->state = 1;
  // The rest of the test relies on S2 being at the front and S1 behind it.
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
  // A saved signal stays in the input port and starts no transition, so SignalEntry remains null
  // and the port length is 1.
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_EQ(xPortLength(&inst->InputPort), 1);

  // The reply is input by the waiting service, which becomes active.
  inst->ActiveSrv = inst->Services->next;
  EXPECT_EQ(xFindInputAction(&sigReply, inst, 0), xInput);
  EXPECT_EQ(inst->ActiveSrv, s2);
}

// Without services, the awaited reply and the restart address are kept in the process instance
// itself.
TEST_F(ProcedureTest, WaitForReplyWithoutServices) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  // Sets up a running transition by hand, so the test can see that waiting gives up the current
  // signal and takes the instance off the ready queue.
  inst->SignalEntry = xAllocSignal(&sigX, inst->Self, inst->Self);
  xInsertReady(inst, 0);
  xWaitForReply(inst, 9, &sigReply);
  EXPECT_EQ(inst->pREPLY_Waited_For, &sigReply);
  EXPECT_EQ(inst->RestartAddress, 9);
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
  // In state "idle" X would be an input at address 11; while the reply is awaited it is saved
  // instead.
  EXPECT_EQ(xFindInputAction(&sigX, inst, 0), xSave);
  EXPECT_EQ(xFindInputAction(&sigReply, inst, 0), xInput);
}

// The same process is reported twice: first in its start transition with no procedure active, then
// with A and B nested.
TEST_F(ProcedureTest, TraceBackDuringStartTransitionAndInsideAProcedure) {
  xProcessInstance *inst = newInstance(&procP);
  // Reports describe the running instance, which is the one at the front of the ready queue.
  xInsertReady(inst, 0);
  xReportOperatorError("Integer division with 0", "Division in sort Integer");
  EXPECT_NE(gOut.find("\nError in SDL Operator:\n  Division in sort Integer\n  Integer division with 0\nTRANSITION\n"),
            std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  State          : start state\n"), std::string::npos) << gOut;
  EXPECT_EQ(gOut.find("Procedure"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("TRACE BACK\n  Process        : P\n"), std::string::npos) << gOut;
  // Compares the tail of the output, taken at the length of the end line, so nothing may be
  // printed after it.
  EXPECT_EQ(gOut.substr(gOut.size() - std::string(xReportEndLine).size()), xReportEndLine);

  gOut.clear();
  // Cleared again so that the final check proves the assertion report itself raised the flag.
  xMonKernel.stopAfterError = 0;
  inst->State = 1;
  xProcedureInstance *a = xAllocProcedure(&procA);
  xCallProcedure(a, inst, -1, 1);
  xProcedureInstance *b = xAllocProcedure(&procB);
  xCallProcedure(b, inst, 0, 2);
  // State 1 of B is "inB", and state 1 of the process is "idle". The report must show both and
  // name the innermost procedure, B.
  b->state = 1;
  xReportAssertion("x > 0");
  EXPECT_NE(gOut.find(std::string(xAssertionHead) + "\nAssertion is false:\nx > 0\nTRANSITION\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  Procedure      : B\n  State          : idle\n  Procedure state: inB\n"), std::string::npos) << gOut;
  EXPECT_EQ(xMonKernel.stopAfterError, 1);
}

// After the error the current state number is -2 and no signal is input any more, although X would
// be an input in the process state "idle".
TEST_F(ProcedureTest, DecisionErrorInsideAProcedureStopsAllInput) {
  xProcessInstance *inst = newInstance(&procP);
  inst->State = 1;
  xInsertReady(inst, 0);
  xCallProcedure(xAllocProcedure(&procA), inst, -1, 1);
  // The report takes the value by address together with its type node, which determines how it is
  // printed.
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

// Requests a small and a larger area and checks every byte of both.
TEST_F(ProcedureTest, ErrorExpressionYieldsZeroedAreas) {
  auto *small = static_cast<unsigned char *>(xReportErrorExpression(4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small[i], 0);
  auto *large = static_cast<unsigned char *>(xReportErrorExpression(64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(large[i], 0);
  // The cast turns npos into -1, so a missing text fails the comparison. A match at position 0
  // fails too, so some output must come before it.
  EXPECT_EQ(static_cast<int>(gOut.find("\nUser specified error: SDL error expression found\n\n")) > 0, true);
  // The areas belong to the kernel and are released after the last read from them.
  xReleaseErrorExpressionAreas();
}

// ---------------------------------------------------------------------------
// A process with services run through real main-loop steps.
//
// Process R has no transitions of its own beyond creating its services
// U1, U2, U3 (in that order).  U1 inputs Y (restart 10), U2 inputs X with
// an Integer parameter that it stores in its variable (restart 20), U3
// inputs nothing.  In state 1 ("u_wait") a service inputs its signals; in
// state 2 ("u_cont") it has a continuous signal whose priority the test
// chooses (restart 90).  Every transition is two symbols: its START / INPUT
// (the restart address) and one task symbol (address + 1), so the monitor
// can interrupt it between them.
// ---------------------------------------------------------------------------

constexpr std::int32_t kStop = -100;  // in gEnd: the transition ends with STOP

std::vector<std::string> gRan;                // "U2:20" per completed transition
std::map<std::string, std::int32_t> gEnd;     // "U2:20" -> next state or kStop (default 1)
std::map<std::string, std::int32_t> gCont;    // service -> continuous priority (absent: false)
std::vector<std::string> gContAsked;          // services whose continuous signals were evaluated
std::vector<std::string> gInputs;             // signal of each START / INPUT symbol
std::map<std::string, int> gFreed;            // freeVariablesFn calls per service
int gStops = 0;                               // stop traces
int gStopRequests = 0;                        // stop checks still to answer with "stop"

// Reserves room for one Integer parameter directly behind the signal record; send writes it and
// uTransition reads it.
xSignalNode svcX{{xEntityKind::Signal, nullptr, nullptr, nullptr, "X"},
                 static_cast<std::int32_t>(sizeof(xSignalInstance) + sizeof(std::int32_t)), nullptr, nullptr, nullptr, ""};
xSignalNode svcY{{xEntityKind::Signal, nullptr, nullptr, nullptr, "Y"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
xSignalNode svcStart{{xEntityKind::StartupSignal, nullptr, nullptr, nullptr, "R"}, sizeof(xSignalInstance), nullptr, nullptr, nullptr, ""};
// The set of the whole process: it must hold each signal that one of the services inputs.
xSignalNode *setXY[] = {&svcX, &svcY, nullptr};
xSignalNode *setOnlyX[] = {&svcX, nullptr};
xSignalNode *setOnlyY[] = {&svcY, nullptr};

// The variable lies directly behind the service record, in the extra Integer that USERVICE adds to
// the size. Services built with SERVICE have no such room.
std::int32_t &serviceVar(xServiceInstance *s) {
  return *reinterpret_cast<std::int32_t *>(reinterpret_cast<char *>(s) + sizeof(xServiceInstance));
}

// Transition body shared by the three services, told apart by the active service and its restart
// address. Addresses divisible by 10 are first symbols. U2 entered at 20 consumes X and goes on at
// 21; if it is interrupted there, the next call starts with 21, skips the input and logs "U2:20".
void uTransition(xProcessInstance *inst) {
  xServiceInstance *srv = inst->ActiveSrv;
  const std::string name = srv->service->name;
  std::int32_t at = srv->RestartAddress;
  if (at % 10 == 0) {  // START or INPUT: consume the signal
    xMarkSymbol(at);
    gInputs.push_back(inst->SignalEntry ? inst->SignalEntry->signal->name : "?");
    if (inst->SignalEntry && inst->SignalEntry->signal == &svcX)
      serviceVar(srv) = *reinterpret_cast<std::int32_t *>(reinterpret_cast<char *>(inst->SignalEntry) +
                                                          sizeof(xSignalInstance));
    ++at;
  }
  // When the monitor interrupts, the restart address has been saved and the transition is still
  // open, so it must return without logging or choosing a next state.
  if (xBetweenSymbols(inst, "services.cpp", at, at, 1)) return;
  // Subtracting 1 gives the address of the first symbol, whether the transition ran straight
  // through or was resumed.
  const std::string key = name + ":" + std::to_string(at - 1);
  // Continuous transitions also log their priority, as in "U2:90/3". It is read here because
  // ending the transition gives up SignalEntry.
  gRan.push_back(at - 1 == 90 ? key + "/" + std::to_string(inst->SignalEntry->ContSignal) : key);
  xMarkSymbol(-1);
  auto end = gEnd.find(key);
  const std::int32_t next = end == gEnd.end() ? 1 : end->second;
  // Stops the active service; the instance itself ends when no service is left.
  if (next == kStop) xStopInstance(inst);
  else xNextstate(inst, next);
}

// Answers for the active service. Leaving the output arguments untouched means that no continuous
// signal is true.
void uContinuous(xProcessInstance *inst, std::int32_t *priority, xEntityNode **unit, std::int32_t *restart) {
  xServiceInstance *srv = inst->ActiveSrv;  // the service being asked
  gContAsked.push_back(srv->service->name);
  auto it = gCont.find(srv->service->name);
  if (it == gCont.end()) return;
  *priority = it->second;
  *unit = srv->service;
  *restart = 90;
}

// Receives the service record as an untyped pointer, so it may be installed in service nodes
// alone.
void uFreeVars(void *record) { ++gFreed[static_cast<xServiceInstance *>(record)->service->name]; }

void rTransition(xProcessInstance *inst) { xStartServices(inst); }

xServiceNode *rServices[4];
xProcessNode procR{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "R"}, nullptr, setXY, rServices, nullptr,
                   -1, 1, 0, nullptr, sizeof(xProcessInstance), 100, nullptr, -1, -1, nullptr, 0, 2, -1,
                   nullptr, 0, 0, rTransition, nullptr, nullptr, 0, ""};
// Each service has its own state list, because the waiting states differ in their restart tables.
xStateNode *u1States[4], *u2States[4], *u3States[4];
#define USERVICE(var, name, states, set, size)                                                              \
  xServiceNode var {                                                                                        \
    {xEntityKind::Service, nullptr, nullptr, &procR, name}, states, set, nullptr,                            \
        static_cast<std::int32_t>(sizeof(xServiceInstance) + sizeof(std::int32_t)), nullptr, 0, size, nullptr, \
        0, nullptr, uTransition, uFreeVars, nullptr                                                         \
  }
USERVICE(srvU1, "U1", u1States, setOnlyY, 1);
USERVICE(srvU2, "U2", u2States, setOnlyX, 1);
USERVICE(srvU3, "U3", u3States, nullptr, 0);
#undef USERVICE
// Shared by U1 and U2, whose sets hold one signal each: slot 0 is Y for U1 and X for U2. The
// restart tables give 10 and 20.
const std::int8_t uInputFirst[] = {xInput, xDiscard};
const std::int32_t u1Restart[] = {10, 0, 0};
const std::int32_t u2Restart[] = {20, 0, 0};
xStateNode u1Wait{{xEntityKind::State, nullptr, nullptr, &srvU1, "u_wait"}, 1, uInputFirst, u1Restart, nullptr, nullptr, 0, nullptr, nullptr, ""};
xStateNode u2Wait{{xEntityKind::State, nullptr, nullptr, &srvU2, "u_wait"}, 1, uInputFirst, u2Restart, nullptr, nullptr, 0, nullptr, nullptr, ""};
// U3 has no signal set and therefore needs neither an action nor a restart table.
xStateNode u3Wait{{xEntityKind::State, nullptr, nullptr, &srvU3, "u_wait"}, 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, ""};
// State 2 has no inputs; the flag announces the continuous signals that uContinuous evaluates.
#define UCONT(var, srv)                                                                                    \
  xStateNode var {                                                                                          \
    {xEntityKind::State, nullptr, nullptr, &srv, "u_cont"}, 2, nullptr, nullptr, nullptr, uContinuous,      \
        xStateHasContSignals, nullptr, nullptr, ""                                                          \
  }
UCONT(u1Cont, srvU1);
UCONT(u2Cont, srvU2);
UCONT(u3Cont, srvU3);
#undef UCONT

// Lists the services from the front, so the one created last comes first.
std::vector<std::string> serviceNames(const xProcessInstance *inst) {
  std::vector<std::string> names;
  for (const xServiceInstance *s = inst->Services; s; s = s->next) names.push_back(s->service->name);
  return names;
}

// Runs process R through the main loop, with a second instance as the sender of its signals.
class ServiceLoopTest : public ProcedureTest {
 protected:
  void SetUp() override {
    // Must come first: it resets the hooks, which would wipe out those set below.
    ProcedureTest::SetUp();
    xPortInit(&xSysD.timerQueue);
    // With the latest possible time as expiry, the empty timer queue never looks due, and the
    // proceed target does not hold the loop back.
    xSysD.timerQueue.expiry = xMaxTime;
    xMonKernel.proceedTarget = xMaxTime;
    rServices[0] = &srvU1;
    rServices[1] = &srvU2;
    rServices[2] = &srvU3;
    rServices[3] = nullptr;
    xStateNode **lists[] = {u1States, u2States, u3States};
    xStateNode *waits[] = {&u1Wait, &u2Wait, &u3Wait};
    xStateNode *conts[] = {&u1Cont, &u2Cont, &u3Cont};
    for (int i = 0; i < 3; ++i) {
      // The index is the state number, so gEnd values of 1 and 2 select u_wait and u_cont.
      lists[i][0] = &xStartStateNode;
      lists[i][1] = waits[i];
      lists[i][2] = conts[i];
      lists[i][3] = nullptr;
    }
    gRan.clear();
    gEnd.clear();
    gCont.clear();
    gContAsked.clear();
    gInputs.clear();
    gFreed.clear();
    gStops = 0;
    gStopRequests = 0;
    xHooks.traceStop = [](xProcessInstance *) { ++gStops; };
    // Each request is used up by one check: with gStopRequests at 1, the first check answers stop
    // and the following ones do not.
    xHooks.checkStop = [](std::int32_t) -> std::int32_t { return gStopRequests > 0 ? (--gStopRequests, 1) : 0; };
    peer = newInstance(&procP);
  }
  void TearDown() override {
    // R is created by the kernel and not through newInstance, so it is added here if it is still
    // alive.
    if (xPIdIsCurrent(r)) made.push_back(r.record->instance);
    ProcedureTest::TearDown();
  }
  // Creates R as a static instance and runs the main loop until nothing is
  // ready (at most 20 steps).
  xProcessInstance *createR() {
    xCreateInstance(xAllocSignal(&svcStart, xNullPId, xNullPId), &procR, 1);
    // The new instance is read from the head of the active list; the tests stop one R before
    // creating the next.
    xProcessInstance *inst = procR.activeList;
    r = inst->Self;
    return inst;
  }
  int run() {
    int steps = 0;
    // The limit makes a loop that never empties the queue end as a failed check instead of a hang.
    while (!xInstanceListEmpty(&xSysD.readyQueue) && steps < 20) {
      xMainLoopStep();
      ++steps;
    }
    return steps;
  }
  // A signal sent to R by another instance (the monitor's Output-To, so no
  // path is needed).
  void send(xSignalNode *node, std::int32_t value = 0) {
    xSignalInstance *s = xAllocSignal(node, r, peer->Self);
    // Other signals have no room for a parameter, so the value must not be written to them.
    if (node == &svcX) *reinterpret_cast<std::int32_t *>(reinterpret_cast<char *>(s) + sizeof(xSignalInstance)) = value;
    // Raised around this one output, so that later outputs are not taken for the monitor's.
    ++xMonKernel.sentByMonitor;
    xOutput(s, nullptr);
    --xMonKernel.sentByMonitor;
  }
  xProcessInstance *peer = nullptr;
  xPId r = xNullPId;
};

// Follows R from creation through three start transitions, an input with a parameter, an
// interrupted input and a discarded signal.
TEST_F(ServiceLoopTest, MainLoopRunsStartTransitionsOfAllServicesThenAnInputOfOneService) {
  xProcessInstance *inst = createR();
  ASSERT_EQ(xRunningInstance(), inst);
  EXPECT_EQ(inst->Services, nullptr);

  // First step: the process's own start creates the services; the startup
  // signal is selected again for the service created last.
  xMainLoopStep();
  EXPECT_EQ(serviceNames(inst), (std::vector<std::string>{"U3", "U2", "U1"}));
  ASSERT_NE(inst->ActiveSrv, nullptr);
  EXPECT_EQ(inst->ActiveSrv->service, &srvU3);
  EXPECT_EQ(xRunningInstance(), inst);
  EXPECT_TRUE(gRan.empty());

  // A signal that arrives meanwhile waits in the port.
  send(&svcX, 41);
  // The two signals are the startup signal, queued again for U3, and X.
  EXPECT_EQ(xPortLength(&inst->InputPort), 2);

  // Three start transitions and then the input of X by U2.
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(gRan, (std::vector<std::string>{"U3:0", "U2:0", "U1:0", "U2:20"}));
  EXPECT_EQ(gInputs, (std::vector<std::string>{"R", "R", "R", "X"}));
  for (xServiceInstance *s = inst->Services; s; s = s->next) {
    EXPECT_EQ(s->state, 1) << s->service->name;
    EXPECT_EQ(s->InTransition, 0) << s->service->name;
  }
  // The list is U3, U2, U1, so the second entry is U2.
  xServiceInstance *u2 = inst->Services->next;
  EXPECT_EQ(serviceVar(u2), 41) << "the input's parameter reached the service's variable";
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xPortEmpty(&inst->InputPort));
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));

  // Y goes to U1, interrupted once by the monitor between its two symbols:
  // the transition resumes in U1 and the input is not consumed twice.
  send(&svcY);
  ASSERT_EQ(xRunningInstance(), inst);
  // Sending already selects the receiving service, before any main-loop step has run.
  EXPECT_EQ(inst->ActiveSrv->service, &srvU1);
  gStopRequests = 1;
  xMainLoopStep();
  EXPECT_EQ(gRan.size(), 4u);
  EXPECT_EQ(inst->ActiveSrv->InTransition, 1);
  // U1 inputs Y at 10, and the interruption comes before the following symbol, 11.
  EXPECT_EQ(inst->ActiveSrv->RestartAddress, 11);
  EXPECT_EQ(xRunningInstance(), inst) << "an interrupted transition keeps the instance first";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(gRan.back(), "U1:10");
  EXPECT_EQ(gInputs.back(), "Y");
  // Three startup signals, X and Y; consuming Y again on resumption would make six.
  EXPECT_EQ(gInputs.size(), 5u);

  // A signal that no service inputs is discarded; the first service is
  // active afterwards.
  static int discarded;
  discarded = 0;
  xHooks.traceImmediateNull = [](xSignalInstance *) { ++discarded; };
  // Starts from the second service, so that the move back to the first one can be seen.
  inst->ActiveSrv = inst->Services->next;
  // It carries the same name as svcX but is a different node, and signals are matched by node.
  xSignalInstance *z = xAllocSignal(&sigX, r, peer->Self);  // a signal outside every service's set
  ++xMonKernel.sentByMonitor;
  xOutput(z, nullptr);
  --xMonKernel.sentByMonitor;
  EXPECT_EQ(discarded, 1);
  EXPECT_EQ(inst->ActiveSrv, inst->Services);
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
}

TEST_F(ServiceLoopTest, StopOfTheActiveServiceHandsOverToTheOthers) {
  xProcessInstance *inst = createR();
  gEnd["U2:20"] = kStop;
  // One step for the process's own start and one for each service's start transition.
  EXPECT_EQ(run(), 4);
  // The pointer is kept because the record goes to a free list when the service stops and can
  // still be compared afterwards.
  xServiceInstance *u2 = inst->Services->next;
  ASSERT_EQ(u2->service, &srvU2);

  // X makes U2 run; Y (for U1) arrives while it runs and is saved.
  send(&svcX, 7);
  send(&svcY);
  // X is selected for U2 but stays linked in the port until its transition runs; Y is queued with
  // it.
  EXPECT_EQ(xPortLength(&inst->InputPort), 2);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(gRan, (std::vector<std::string>{"U3:0", "U2:0", "U1:0", "U2:20", "U1:10"}));
  EXPECT_EQ(serviceNames(inst), (std::vector<std::string>{"U3", "U1"}));
  EXPECT_EQ(gStops, 1);
  EXPECT_EQ(gFreed["U2"], 1);
  EXPECT_EQ(srvU2.freeList, u2) << "the service record went back to its free list";
  EXPECT_TRUE(xPIdIsCurrent(r));
  EXPECT_TRUE(xPortEmpty(&inst->InputPort));
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));

  // X now has no service that inputs it.
  send(&svcX, 8);
  EXPECT_TRUE(xPortEmpty(&inst->InputPort));
  // After a signal that no service inputs, the first service in the list is active.
  EXPECT_EQ(inst->ActiveSrv->service, &srvU3);
  EXPECT_EQ(run(), 0);
}

// Tries stops at different points of the start sequence. The services still waiting to start must
// do so in the usual order, and a signal sent meanwhile must not get lost before they are done.
TEST_F(ServiceLoopTest, StopDuringStartTransitions) {
  struct Case {
    std::vector<std::string> stopAtStart;
    std::vector<std::string> remaining;
    int stopTraces;
  };
  const Case cases[] = {
      {{"U3"}, {"U2", "U1"}, 1},   // before the later services have started
      {{"U2"}, {"U3", "U1"}, 1},   // between two started services and one to start
      {{"U1"}, {"U3", "U2"}, 1},   // the last one to start
      {{"U3", "U1"}, {"U2"}, 2},
      {{"U3", "U2", "U1"}, {}, 3},  // the last service stops the instance
  };
  for (const Case &c : cases) {
    std::string label;
    for (const auto &n : c.stopAtStart) label += n + " ";
    SCOPED_TRACE(label);
    gRan.clear();
    gEnd.clear();
    gStops = 0;
    for (const auto &n : c.stopAtStart) gEnd[n + ":0"] = kStop;
    xProcessInstance *inst = createR();
    // Creates the services, so the Y that follows arrives while the start transitions are still
    // pending.
    xMainLoopStep();
    send(&svcY);  // saved until the start transitions are over
    run();
    // Guards the range of three entries taken next.
    ASSERT_GE(gRan.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(gRan.begin(), gRan.begin() + 3),
              (std::vector<std::string>{"U3:0", "U2:0", "U1:0"}));
    EXPECT_EQ(gStops, c.stopTraces);
    if (c.remaining.empty()) {
      EXPECT_FALSE(xPIdIsCurrent(r)) << "the instance stopped with its last service";
      EXPECT_EQ(procR.activeList, nullptr);
      // The record is back on the free list, so the old pointer still identifies it.
      EXPECT_EQ(procR.freeList, inst);
      EXPECT_EQ(inst->Services, nullptr);
      EXPECT_EQ(gRan.size(), 3u);
      EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
    } else {
      ASSERT_TRUE(xPIdIsCurrent(r));
      EXPECT_EQ(serviceNames(inst), c.remaining);
      for (xServiceInstance *s = inst->Services; s; s = s->next) EXPECT_EQ(s->state, 1) << s->service->name;
      const bool u1Left = std::find(c.remaining.begin(), c.remaining.end(), "U1") != c.remaining.end();
      // Y was saved during the start transitions; U1 inputs it afterwards,
      // without U1 it is discarded.
      EXPECT_EQ(gRan.size(), u1Left ? 4u : 3u);
      if (u1Left) {
        EXPECT_EQ(gRan.back(), "U1:10");
      }
      EXPECT_TRUE(xPortEmpty(&inst->InputPort));
      EXPECT_EQ(inst->SignalEntry, nullptr);
      // Release the remaining services and the instance.
      while (inst->Services) {
        inst->ActiveSrv = inst->Services;
        xReleaseService(inst);
      }
      xStopInstance(inst);
    }
    EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
    // Forgets the stopped instance before the next case creates its own.
    r = xNullPId;
  }
}

// Among the services whose continuous signal is true, the smallest priority runs first and equal
// ones run in list order. With U3 and U2 at 7 and U1 at 2, U1 runs first, then U3, then U2. Each
// one leaves u_cont when it runs, so it does not compete again.
TEST_F(ServiceLoopTest, ContinuousSignalsOfServicesSmallestPriorityFirst) {
  struct Case {
    const char *name;
    std::map<std::string, std::int32_t> priorities;
    std::vector<std::string> expected;  // continuous transitions in the order run
  };
  const Case cases[] = {
      {"one false", {{"U2", 3}, {"U1", 5}}, {"U2:90/3", "U1:90/5"}},
      {"smallest last", {{"U3", 7}, {"U2", 7}, {"U1", 2}}, {"U1:90/2", "U3:90/7", "U2:90/7"}},
      {"equal, front first", {{"U3", 4}, {"U1", 4}}, {"U3:90/4", "U1:90/4"}},
      {"negative", {{"U3", 0}, {"U2", -1}, {"U1", 1}}, {"U2:90/-1", "U3:90/0", "U1:90/1"}},
      {"none true", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gRan.clear();
    gContAsked.clear();
    gCont = c.priorities;
    // Every start transition ends in u_cont; each continuous transition
    // leaves it for u_wait.
    gEnd = {{"U3:0", 2}, {"U2:0", 2}, {"U1:0", 2}};
    xProcessInstance *inst = createR();
    run();
    ASSERT_GE(gRan.size(), 3u);
    // The first three entries are the start transitions; the rest must match the expected order
    // exactly.
    EXPECT_EQ(std::vector<std::string>(gRan.begin() + 3, gRan.end()), c.expected);
    // All three were asked after the last start transition, front first,
    // each while it was the active service.
    ASSERT_GE(gContAsked.size(), 3u);
    // Later rounds of evaluation add more entries, so just the first round is compared.
    EXPECT_EQ(std::vector<std::string>(gContAsked.begin(), gContAsked.begin() + 3),
              (std::vector<std::string>{"U3", "U2", "U1"}));
    // Services with a priority have run and moved to state 1, and the others remain in state 2: in
    // the first case U3 stays in u_cont.
    for (xServiceInstance *s = inst->Services; s; s = s->next)
      EXPECT_EQ(s->state, gCont.count(s->service->name) ? 1 : 2) << s->service->name;
    EXPECT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
    EXPECT_TRUE(xInstanceListEmpty(&xSysD.contWaitList));
    EXPECT_TRUE(xPortEmpty(&inst->InputPort));
    while (inst->Services) {
      inst->ActiveSrv = inst->Services;
      xReleaseService(inst);
    }
    xStopInstance(inst);
    r = xNullPId;
  }
}

}  // namespace
