// The value reader: parses the text of a value of any sort, driven by its
// type descriptor, and stores it.  It accepts what the value writer
// produces in SDL and ASN.1 notation and the test-tool forms.
//
// The reader takes its tokens from the monitor's command lexer through the
// input functions that the monitor installs (xSetReaderInput), so the same
// code reads interactive input, include files and internal strings.  Its
// messages go to the monitor's output through the hook table.
//
// Ownership: the destination's old value is released where a new one is
// built (texts, bit and octet strings, lists, Own references).  On failure
// the destination may hold a partly read value, which the caller releases
// with xValueFree and discards; the Ref and Oref blocks that the failed
// read created with new ( ... ) are released by the reader itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/pid.h"
#include "predefined/sorts.h"
#include "predefined/tokens.h"

// The input functions of the reader.  Every entry must be set.
struct xReaderInput {
  // The lexer: next token (text into buffer of xTokenSize bytes) and
  // giving the last token back.
  std::int32_t (*getToken)(char *buffer);
  void (*ungetToken)(std::int32_t kind, const char *buffer);
  // The prompt routine: answer from the line, else prompt and read.
  std::int32_t (*ask)(const char *prompt, const char *help, char *buffer);
  // A process instance typed by the user (" (PId) : "); false on failure.
  bool (*askPId)(xPId *pid);
  // Discards the rest of the current line.
  void (*skipLine)();
  // Is an include file open?  Is an internal string being parsed?
  bool (*includeOpen)();
  bool (*parsingInternalString)();
  // Is a Restore-State running?
  bool (*restoreInProgress)();
  // During Restore-State: reads the rest of a reference written relative to
  // an instance (after the word Ref).  May be null.
  bool (*readRestoreRef)(void **reference, const xTypeDescriptor *referenced);
};
// Installs the input functions (null: the reader fails at once).
void xSetReaderInput(const xReaderInput *input);
const xReaderInput *xGetReaderInput();

// Values nested deeper than this (new ( new ( ... ) ) and the like) are
// refused with "Value nested too deeply".
inline constexpr std::int32_t xReadNestingLimit = 64;

// The top-level entry: reads one value; 1 on success, 0 on failure (a
// message has been printed).  After the outermost call the reader's list
// of references made by new ( ... ) is released, unless a restore runs.
std::int32_t xReadValue(void *value, const xTypeDescriptor *type);
// A value of the sort Charstring itself from a quoted token already read
// (its text with the quotes), as xReadValue would read it from that token:
// *result is xReadValue's answer.  False, with nothing done, when the type
// is not Charstring or the token not a quoted text: the caller then gives
// the token back and calls xReadValue.  `piecesMayFollow` false: the caller
// has seen that no "//" joining further pieces comes next, and the input is
// not looked at for one.
bool xReadCharstringToken(void *value, const xTypeDescriptor *type, const char *token, std::int32_t *result,
                          bool piecesMayFollow = true);
// A value of the sort Charstring itself from the `count` characters between
// the quotes of a text that holds no quote and is not followed by "//":
// what xReadCharstringToken reads from that token.  False, with nothing
// done, when the type is not Charstring.
bool xReadCharstringChars(void *value, const xTypeDescriptor *type, const char *chars, std::size_t count);
// The recursive reader.
std::int32_t xReadValueOf(void *value, const xTypeDescriptor *type);
// The result of reading one component of a composite value.
enum xComponentResult : std::int32_t {
  xComponentFailed = 0,  // a message has been printed
  xComponentRead = 1,
  xComponentClosed = 2,  // the next token closes the enclosing value (left unread)
  xComponentEmpty = 3,   // the next token is "," or the end of input (left unread)
  // Inside the reader only: the end of input, which xReadComponent reports
  // as xComponentEmpty.  Lists must not go on appending at the end of input.
  xComponentEndOfInput = 4,
};
xComponentResult xReadComponent(const xTypeDescriptor *type, const char *prompt, void *value);
// Releases the list of references read (Restore-State calls it at its end).
void xReleaseReadRefs();
// Number of references in that list.
std::int32_t xReadRefCount();
