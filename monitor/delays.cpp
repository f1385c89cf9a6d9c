/*
 * Advances the simulated clock for executed symbols and lets the user set by how much. The
 * settings live in one DelayState: a delay per symbol kind, a list of delays for single symbols,
 * and the on/off flag. While the flag is on, the kernel hook calls xChargeSymbolDelay, which finds
 * the running unit and symbol and adds the matching delays to the current time.
 * xChargeTransitionStart does the same for the first symbol of a transition. xInstallDelays must
 * run before the rest, since it gives the kind delays their values.
 */
#include "monitor/delays.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/breakpoints.h"
#include "monitor/console.h"
#include "monitor/files.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "monitor/trace.h"
#include "predefined/numeric.h"

namespace {

// ---------------------------------------------------------------------------
// Delays and performance simulation
// ---------------------------------------------------------------------------

constexpr std::int32_t kKinds = 36;

// Start values of the kind delays: 10 for actions, 20 for CREATE, 0 for
// START, inputs, NEXTSTATE, JOIN, the remote-call inputs and labels.
constexpr std::int32_t kStartDelays[kKinds] = {
    0,  0,  0,  0,  10, 10, 10, 10, 20, 10, 10, 10, 0,  10, 10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 0,  0,  10, 10, 0,  10, 10, 0,  0,  0,
};

// Declared early because the list and define commands above its definition need it.
const char *xSymbolRefOf(const xEntityNode *unit, std::int32_t number, std::int32_t *kind);

struct SymbolDelay {
  // The reference as the user gave it, used for printing and saving. The symbol itself is
  // identified by unit and number together.
  std::string reference;
  xEntityNode *unit;
  std::int32_t symbol;
  std::int32_t value;
};

struct DelayState {
  // Indexed by symbol kind. It has no values of its own until xInstallDelays copies the start
  // values in.
  std::int32_t kinds[kKinds];
  std::vector<SymbolDelay> symbols;
  bool on = false;
};

// Created at the first call and then shared by all users of this state; it is not freed.
DelayState &delays() {
  static auto *state = new DelayState;  // for the whole run
  return *state;
}

// The flag and the hook are changed together here, so switch the simulation through this function
// and do not set the flag alone.
void setPerformanceSimulation(bool on) {
  delays().on = on;
  // Installed only while on, so that generated code watches its symbol
  // steps only when something charges them.
  xHooks.chargeSymbolDelay = on ? xChargeSymbolDelay : xHookNoInt;
}

void cmdListDelay(const char *, xCommandNode *) {
  for (std::int32_t k = 0; k < kKinds; ++k) xPrintf("%s : %d\n", xSymbolKindListingName(k), delays().kinds[k]);
  std::int32_t number = 0;
  for (const SymbolDelay &d : delays().symbols) {
    std::int32_t kind = xsNoSuchSymbolKind;
    (void)xSymbolRefOf(d.unit, d.symbol, &kind);
    xPrintf("\n%d\n", ++number);
    xPrintf("QDR reference : %s\n", d.reference.c_str());
    xPrintf("Object        : %s %s\nSymbol type   : %s\n", xEntityClassWord(d.unit->kind),
            xEntityText(d.unit).c_str(), xSymbolKindListingName(kind));
    xPrintf("Delay value   : %d\n", d.value);
  }
}

// Accepts plain digits only, so a sign, a decimal point or an empty token is refused. A number
// arrives from the reader as an xxId token.
bool isNumber(std::int32_t kind, const char *text, std::int32_t *value) {
  if (kind != xxId || !*text) return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  const long v = std::strtol(text, nullptr, 10);
  // The largest value accepted is 2147483647; 2147483648 is refused, which keeps the narrowing
  // below exact. Where long has 64 bits, strtol returns its maximum for still longer numbers, and
  // they fail here too.
  if (v > 2147483647L) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

// Reads one value per symbol kind, in kind order, and stores each as soon as it is read. When
// input stops after the third value, those three are set and the other kinds keep their old
// delays.
void cmdDefineDelay(const char *, xCommandNode *) {
  char token[xTokenSize];
  bool asked = false;
  for (std::int32_t k = 0; k < kKinds; ++k) {
    std::int32_t kind = xGetToken(token);
    // The first end of line brings up one general prompt, so all values can be given on a single
    // line. After that each missing value is asked for by the name of its kind.
    if (kind == xxEoln && !asked) {
      asked = true;
      if (xParsingInternalString()) return;
      xPrint("Delay values : ");
      kind = xGetToken(token);
    }
    while (kind == xxQuestionMark || kind == xxEoln) {
      // A stored command line cannot be continued by asking the user, so its end also ends the
      // command.
      if (kind == xxEoln && xParsingInternalString()) return;
      xPrintf("Delay value for %s : ", xSymbolKindListingName(k));
      // After a question mark the rest of the line is thrown away, so the answer is read from a
      // new line. At an end of line there is nothing left to skip.
      if (kind != xxEoln) xSkipLine();
      kind = xGetToken(token);
    }
    if (kind == xxEoF) return;
    std::int32_t value = 0;
    if (!isNumber(kind, token, &value)) {
      // A left bracket ends the command without a message.
      if (kind != xxLBracket) xPrint("Illegal value\n");
      return;
    }
    delays().kinds[k] = value;
  }
}

void cmdSaveDelay(const char *, xCommandNode *) {
  char name[xFileNameSize];
  xOutFile file;
  if (!xAskOutFile(&file, name, "com")) return;
  // The file holds commands and not plain data: one Define-Delay line with a number for every
  // kind, then a Define-At-Delay line with reference and value for each symbol delay.
  std::string text = "Define-Delay";
  for (std::int32_t k = 0; k < kKinds; ++k) text += " " + std::to_string(delays().kinds[k]);
  text += "\n";
  for (const SymbolDelay &d : delays().symbols)
    text += "Define-At-Delay " + d.reference + " " + std::to_string(d.value) + "\n";
  file.write(text);
  if (!file.close()) xPrint("Error saving delays\n");
  else xPrintf("Delays saved on file %s\n", name);
}

// A delay for one symbol, named by its symbol reference, charged besides
// the delay of the symbol's kind.
void cmdDefineAtDelay(const char *, xCommandNode *) {
  SymbolDelay d{};
  if (!xAskSymbolRef(&d.reference, &d.unit, &d.symbol)) return;
  char token[xTokenSize];
  const std::int32_t kind = xAsk("Delay value : ", "integer >= 0 : ", token);
  if (kind == xxEoF || kind == xxLBracket) return;
  if (!isNumber(kind, token, &d.value)) {
    xPrint("Illegal input\n");
    return;
  }
  std::int32_t symbolKind = xsNoSuchSymbolKind;
  (void)xSymbolRefOf(d.unit, d.symbol, &symbolKind);
  // A second delay for the same symbol does not replace the first. Both stay in the list and both
  // are charged.
  delays().symbols.push_back(d);
  xPrintf("\nNew delay at : %s\n", d.reference.c_str());
  xPrintf("Object       : %s %s\nSymbol type  : %s\n", xEntityClassWord(d.unit->kind), xEntityText(d.unit).c_str(),
          xSymbolKindListingName(symbolKind));
  xPrintf("Delay value  : %d\n", d.value);
}

// Removes every delay of the symbol named (however its reference was
// typed when the delays were defined).
void cmdRemoveDelay(const char *, xCommandNode *) {
  std::vector<SymbolDelay> &list = delays().symbols;
  if (list.empty()) {
    xPrint("No graphical delays defined\n");
    return;
  }
  std::string reference;
  xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  if (!xAskSymbolRef(&reference, &unit, &number)) return;
  // Compares unit and number and leaves the text aside; several entries can go at once, and the
  // count may also be 0.
  const auto removed =
      static_cast<int>(std::erase_if(list, [&](const SymbolDelay &d) { return d.unit == unit && d.symbol == number; }));
  xPrintf(removed == 1 ? "\n%d delay removed\n" : "\n%d delays removed\n", removed);
}

void cmdPerformanceSimulation(const char *, xCommandNode *) {
  switch (xAskOnOff("Performance Simulation (on/off) : ", "On", "Off")) {
    case 1:
      setPerformanceSimulation(true);
      xPrint("Performance Simulation is now on\n");
      break;
    case 2:
      setPerformanceSimulation(false);
      xPrint("Performance Simulation is now off\n");
      break;
    default:
      xPrintf("Performance Simulation mode not changed (%s).\n", delays().on ? "On" : "Off");
      break;
  }
}

// The unit that runs the next symbol of the instance, and the symbol where
// it restarts.
xEntityNode *currentUnit(xProcessInstance *instance, std::int32_t *restart) {
  // Looks from the inside out: an active procedure comes first, taken from the active service if
  // there is one and otherwise from the process, then the service, then the process.
  xServiceInstance *service = instance->ActiveSrv;
  xProcedureInstance *procedure = service ? service->activeProcedure : instance->activeProcedure;
  if (procedure) {
    *restart = procedure->RestartAddress;
    return procedure->procedure;
  }
  if (service) {
    *restart = service->RestartAddress;
    return service->service;
  }
  *restart = instance->RestartAddress;
  return instance->process;
}

// The reference text and kind of a symbol of a unit.
const char *xSymbolRefOf(const xEntityNode *unit, std::int32_t number, std::int32_t *kind) {
  // A unit without a reference function gives an empty text and "no symbol"; the returned text is
  // never null.
  xSymbolRefFn fn = nullptr;
  if (xIsProcessKind(unit)) fn = static_cast<const xProcessNode *>(unit)->symbolRefFn;
  else if (xIsProcedureKind(unit)) fn = static_cast<const xProcedureNode *>(unit)->symbolRefFn;
  else if (xIsServiceKind(unit)) fn = static_cast<const xServiceNode *>(unit)->symbolRefFn;
  *kind = xsNoSuchSymbolKind;
  const char *text = fn ? fn(number, kind) : "";
  return text ? text : "";
}

// Adds whole seconds to the system's current time, which is how a delay takes effect.
void addSeconds(std::int32_t seconds) { xSysD.Now = xTimeAdd(xSysD.Now, xTimeMake(seconds, 0)); }

// The delay commands.
const xCommandRow kRows[] = {
    {xCmd::ListDelay, cmdListDelay},
    {xCmd::DefineDelay, cmdDefineDelay},
    {xCmd::SaveDelay, cmdSaveDelay},
    {xCmd::DefineAtDelay, cmdDefineAtDelay},
    {xCmd::RemoveDelay, cmdRemoveDelay},
    {xCmd::PerformanceSimulation, cmdPerformanceSimulation},
};

}  // namespace

// Symbol delays are added to the kind delay and do not replace it: a kind delay of 10 with two
// symbol delays of 5 and 3 moves the clock by 18.
void xChargeSymbolDelay(std::int32_t symbolNumber) {
  DelayState &d = delays();
  xProcessInstance *instance = xRunningInstance();
  if (!d.on || !instance) return;
  std::int32_t restart = 0;
  xEntityNode *unit = currentUnit(instance, &restart);
  // A negative number means the symbol where the unit restarts, as found by currentUnit.
  const std::int32_t number = symbolNumber >= 0 ? symbolNumber : restart;
  std::int32_t kind = xsNoSuchSymbolKind;
  const char *reference = xSymbolRefOf(unit, number, &kind);
  // A kind without an entry in the table charges nothing, not even a symbol delay. The test also
  // guards the index into kinds below.
  if (kind < 0 || kind >= kKinds) return;
  for (const SymbolDelay &s : d.symbols) {
    if (s.unit != unit || s.symbol != number) continue;
    if (xTraceWanted(xtPerformance, instance)) xPrintf("Executing at %s. Adding %d\n", reference, s.value);
    addSeconds(s.value);
  }
  if (xTraceWanted(xtPerformance, instance))
    xPrintf("Executing a %s symbol. Adding %d\n", xSymbolKindListingName(kind), d.kinds[kind]);
  addSeconds(d.kinds[kind]);
}

void xChargeTransitionStart() {
  if (!delays().on) return;
  xProcessInstance *instance = xRunningInstance();
  // Inside a transition nothing is charged here, as no transition is starting. With services, the
  // flag of the active service counts as well.
  if (!instance || instance->InTransition || (instance->ActiveSrv && instance->ActiveSrv->InTransition)) return;
  // A due timer is delivered first; the transition starts at a later check.
  if (const xTimerInstance *timer = xFirstTimer(); timer && xTimeLE(timer->expiry, xSysD.Now)) return;
  xChargeSymbolDelay(-1);
}

xCommandRows xDelayCommands() { return kRows; }

// Puts everything back to the start values, so earlier symbol delays are lost. Switching off last
// also takes the hook out.
void xInstallDelays() {
  DelayState &d = delays();
  std::memcpy(d.kinds, kStartDelays, sizeof d.kinds);
  d.symbols.clear();
  setPerformanceSimulation(false);
}
