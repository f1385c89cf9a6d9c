// Prompts for names, entities and values, and the text forms in which the
// monitor prints entities, instances and procedure activations.
//
// Every prompt first takes its answer from the rest of the command line;
// only when the line is used up is the question printed and the next line
// read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "monitor/textforms.h"
#include "platform/platform.h"

// Kind masks: bit n stands for xEntityKind n.
using xKindMask = std::uint32_t;
inline constexpr xKindMask xMaskOf(xEntityKind k) { return 1u << static_cast<std::uint32_t>(k); }

std::int32_t xAsk(const char *prompt, const char *help, char *buffer);
// xAsk without a help text, whose prompt is made by make(context) only when
// it is shown (most answers are on the line already).
std::int32_t xAskMade(const char *(*make)(void *context), void *context, char *buffer);

// Entity prompts.  `defaultChosen` (may be null) is set when the answer was
// the default.  `restriction` limits paths to those connected to it and
// signals to those in its signal set (for the environment: the signals it
// can send).  Listing and lookup apply the same restriction.
bool xPassesRestriction(const xEntityNode *restriction, const xEntityNode *node);
xEntityNode *xAskEntity(const char *prompt, xKindMask mask, xEntityNode *start, bool defaultAllowed,
                        xEntityNode *restriction, bool *defaultChosen = nullptr);
xEntityNode *xResolveEntity(std::int32_t kind, char *buffer, xKindMask mask, xEntityNode *start,
                            xEntityNode *restriction);
enum xFindStatus : std::int32_t { xFound = 0, xAmbiguous = 1, xNotFound = 2 };
xEntityNode *xFindEntity(const char *text, xEntityNode *start, xKindMask mask, xEntityNode *restriction,
                         std::int32_t *status);
// The search itself, without xFindEntity's memory of its last answers.
xEntityNode *xSearchEntity(const char *text, xEntityNode *start, xKindMask mask, xEntityNode *restriction,
                           std::int32_t *status);
void xListEntities(xKindMask mask, xEntityNode *start, xEntityNode *restriction, bool withKinds);
// Each entity that xListEntities lists, in its order.
void xForEachListedEntity(xKindMask mask, xEntityNode *start, xEntityNode *restriction,
                          const std::function<void(const xEntityNode *)> &fn);

// Process instances.  `nullChosen` is set when the answer was "null".
// The answer is a PId as the monitor prints it ("name:number", or the name
// alone for a process with one instance, or the name and the number as two
// words), also in parentheses ("(name:number)").  A process name alone
// stands for `preferred` (the scope instance, where that is the default)
// when it is one of several instances of that process; otherwise the
// number is asked for.
xProcessInstance *xAskProcessInstance(const char *prompt, xEntityNode *restriction,
                                      xProcessNode **process = nullptr, bool *nullChosen = nullptr,
                                      xProcessInstance *preferred = nullptr);
bool xAskPId(xPId *pid);
xServiceInstance *xAskService(const char *prompt, xProcessInstance *instance, bool defaultAllowed);
xProcedureInstance *xAskProcedureInstance();
// A number > 0, 0 for "default", -1 for failure.
std::int32_t xAskInstanceNumber(const char *prompt);
// A number in 1..count, or -1 for failure.
std::int32_t xAskEntry(const char *prompt, std::int32_t count);

// Variables of the current scope.
std::int32_t xAskVariableName(const char *prompt, bool defaultAllowed, char *buffer);
void xListVariables(const char *abbreviation);
// The variables xListVariables lists.
std::vector<xVariableNode *> xScopeVariables();
xVariableNode *xFindVariable(const char *text, void **address);
void xShowVariable(xVariableNode *variable, void *address);
// Reads a value of the sort and assigns it; true when assigned.
bool xAskAssign(const xTypeDescriptor *type, void *address);

// The answer to an on/off question.
enum xOnOffAnswer : std::int32_t { xAnswerNone = 0, xAnswerOn = 1, xAnswerOff = 2 };
xOnOffAnswer xAskOnOff(const char *prompt, const char *on, const char *off);
// The index of the word chosen, or one of the answers below.
enum xChoiceAnswer : std::int32_t { xChoiceUnchanged = -1, xChoiceInvalid = -2, xChoiceAbandoned = -3 };
std::int32_t xAskChoice(const char *prompt, const char *const *words, std::int32_t count);

bool xAskFileName(const char *help, char *buffer);
// Opens an existing file for reading or creates one for writing ("stdout"
// gives the console: *file is xPlatformConsoleFile()).
bool xAskFile(xPlatformFile **file, bool mustExist, char *buffer, const char *extension);
// Directory name; `isDefault` set for "-".
bool xAskDirectory(const char *help, char *buffer, bool *isDefault);
// Path of an informal decision or a decision with ANY: 1..count, or -1.
std::int32_t xAskDecisionPath(std::int32_t count, const char *const *labels, const char *const *symbolRefs,
                              bool withLabels);


// Gives the value reader its input: it reads values from the command line
// through the monitor's lexer and prompts (installed at start, before the
// state file's commands extend it).
void xInstallReaderInput();

// A value as text in the current notation.
std::string xValueAsText(const void *address, const xTypeDescriptor *type);
