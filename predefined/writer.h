// The value writer: text of any value, driven by its type descriptor, in
// SDL, ASN.1 or test-tool value notation, written into a growable text
// buffer (kernel/textbuffer.h).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "kernel/pid.h"
#include "kernel/textbuffer.h"
#include "predefined/sorts.h"

// ---------------------------------------------------------------------------
// Writer settings
// ---------------------------------------------------------------------------

// Writer mode bits, passed down through one write.
inline constexpr std::int32_t xwmASN1 = 1;        // ASN.1 value notation
inline constexpr std::int32_t xwmTestTool = 2;    // test-tool notation
inline constexpr std::int32_t xwmRefAddress = 4;  // references written as addresses
inline constexpr std::int32_t xwmRefNoNew = 8;    // dereferenced data without new ( ... )

enum class xValueNotation : std::int32_t { SDL = 0, ASN1 = 1 };
enum class xRefNotation : std::int32_t { Address = 0, Value = 1, DerefValue = 2 };
enum class xIntegerOutputMode : std::int32_t { Dec = 0, Hex = 1, Oct = 2 };

// Global settings of the writer; they last until changed.  The monitor's
// commands, the MSC log, the tool encoder and Save-State set them.
struct xWriterSettings {
  xValueNotation notation = xValueNotation::SDL;
  xRefNotation refNotation = xRefNotation::Address;
  xIntegerOutputMode integerMode = xIntegerOutputMode::Dec;
  bool arrayWithIndex = false;           // Display-Array-With-Index
  bool printDefaultComponents = false;   // Detailed-Exa-Var
  bool batchMscLog = false;              // a batch MSC log is active
  bool rawPId = false;                   // a signal exchanged with a tool is being coded
  bool testToolEncoding = false;         // a signal for the test tool is being encoded
  bool saveInProgress = false;           // a state save is being written
  // While a save is in progress: the column of the state file's line at
  // which the buffer's text begins.  Long values are then broken over
  // several lines where the reader reads on (after the "," between
  // elements; texts, bit and octet strings in pieces joined by "//"), so
  // that no line grows past what the reader takes as one line.
  std::int32_t saveColumn = 0;
  // While a save is in progress: writes a reference relative to a process,
  // signal, procedure or service instance and returns nonzero, or returns 0
  // (and writes nothing) when the reference is not inside one.
  std::int32_t (*saveRefEncoder)(xTextBuffer *out, const void *reference,
                                 const xTypeDescriptor *referenced) = nullptr;
};
extern xWriterSettings xWriter;

// The printf format of the integer output mode: "%d", "%#x" or "%#o".
const char *xIntegerOutputFormat(xIntegerOutputMode mode);
// The mode bits built from the current settings.
std::int32_t xWriterMode();

// While saving, a line is broken at the next place that allows it once it
// is this long; what cannot be broken (a name, a number, a PId) stays far
// below the rest of a command line.
inline constexpr std::int32_t xSaveLineBreakColumn = 8000;

// Depth at which a top-level write gives "..." instead of the value.
inline constexpr std::int32_t xWriteNestingLimit = 20;

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

// Appends the value's text in the current settings and terminates the
// buffer.  The top-level entry point.
void xWriteValue(xTextBuffer *buffer, const void *value, const xTypeDescriptor *type);
// The recursive writer.
void xWriteValueMode(xTextBuffer *buffer, const void *value, const xTypeDescriptor *type, std::int32_t mode);
// Writes the value into a shared buffer and passes the text to the
// monitor's output.
void xPrintValue(const void *value, const xTypeDescriptor *type);
// The value's text (descriptor from the sort node) in one of 20 buffers
// kept for nested calls; valid until the next call at the same depth.
// "..." at depth 20.
const char *xValueText(const void *value, const xSortNode *sort);
// Appends the text of a PId.
void xWritePId(xTextBuffer *buffer, xPId pid);
// Releases the list of references already expanded (Save-State calls it
// when the save ends).
void xReleaseWriteRefs();
// Number of references in that list (0 when there is none).
std::int32_t xWriteRefCount();
