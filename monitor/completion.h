// What TAB completes in the editing console.
//
// At "Command : " the first word is a command of the current table; the
// words after it are what that command asks next (signals, processes and
// PIds of live instances, states, variables, files ...).  At a command's
// own prompt ("Process name : ") the answer is completed from the list that
// the prompt's "?" shows: each prompt names that list while it reads.
#pragma once
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "monitor/prompts.h"
#include "platform/line_editor.h"

// The list an answer is chosen from.
struct xCompletionSource {
  enum class Kind {
    Commands,         // the command table; the words after a command: what it asks
    Entities,         // as xListEntities lists them
    Pids,             // processes with live instances, and those instances
    InstanceNumbers,  // of the live instances of `process`
    Variables,        // of the current scope
    Words,
    Files,
    Literals,         // of `sort`
  };
  xCompletionSource() = default;
  explicit xCompletionSource(Kind k) : kind(k) {}
  Kind kind = Kind::Words;
  xKindMask mask = 0;                     // Entities
  xEntityNode *start = nullptr;           // Entities: where the search starts
  xEntityNode *restriction = nullptr;     // Entities
  const xProcessNode *process = nullptr;  // InstanceNumbers
  const xTypeDescriptor *sort = nullptr;  // Literals
  std::vector<std::string> words;         // Words
};

// Names the list of the prompt that reads while it lives (prompts nest:
// the innermost counts).
class xPromptCompletion {
 public:
  explicit xPromptCompletion(xCompletionSource source);
  ~xPromptCompletion();
  xPromptCompletion(const xPromptCompletion &) = delete;
  xPromptCompletion &operator=(const xPromptCompletion &) = delete;
};

// The names of a list, each as it is typed.
std::vector<std::string> xCompletionNames(const xCompletionSource &source, const std::string &word);

// The completion of a line up to the cursor: the word before the cursor is
// completed from the list of the prompt being read, or at "Command : "
// from the command table and what the command asks.  Names match by the
// abbreviation rule; several matches extend the word to what they share
// (up to a whole part: "Ou" becomes "Output", so "-T" can follow) and are
// listed when the word cannot grow.
xCompletion xCompleteLine(const std::string &beforeCursor);
