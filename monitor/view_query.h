// Answers for a tool that shows the simulation in panes of its own: one
// request, one JSON answer, computed at once from the monitor's state
// without reading a line and without a prompt, so that it never waits for
// the user and never leaves a trace in the console or the logs.
//
//   panes [<signal>]   {"stopped":true,"asking":..,"scope":..,"instances":..,
//                       "queue":..,"timers":..,"variables":..,"breakpoints":..}
//                      each text exactly as Scope, List-Process -,
//                      List-Ready-Queue, List-Timer, Examine-Variable - and
//                      List-Breakpoints print it; "asking" is true while a
//                      command waits for the answer to a question.  While
//                      the simulation runs: {"stopped":false}.  With a
//                      signal, "receivers" as below as well.
//   asking             {"asking":..,"printed":..}: whether a command waits
//                      for the answer to a question, and what it printed
//                      so far for the tool that waits for its output
//   complete <line>    the completion of the line as TAB gives it at
//                      "Command : ": {"start":..,"replace":..,
//                      "replacement":..,"listing":[..]} (nothing while
//                      the simulation runs)
//   receivers <signal> the live instances that Output-To can send the
//                      signal to (those a path from the environment reaches,
//                      then the environment's own): {"signal":..,
//                      "receivers":[..]} (signal "" when the environment
//                      sends no such signal)
//
// Anything else: {"error":"unknown view query"}.
#pragma once
#include <cstddef>
#include <string>

// The answer, at most about `limit` characters long (each text is cut to a
// share of it).
std::string xViewQuery(const std::string &text, std::size_t limit);
