// The interactive MSC log's exchange with the MSC editor through the tool
// link: obtaining an editor and a diagram, inserting and showing each
// statement, and the notice that a log already runs.
#pragma once
#include <cstdint>
#include <string>

#include "vedevevare/protocol/messages.h"

// What the exchange needs of the tool link: its operations, which a test
// may replace by its own.
struct xMscEditorLink {
  bool (*connected)();
  bool (*toolAlive)(std::int32_t pid);
  // A running tool of the type (its pid), or 0.
  std::int32_t (*findTool)(std::int32_t toolType);
  // Starts a tool of the type: its pid, or 0 on failure.
  std::int32_t (*startTool)(std::int32_t toolType);
  // Sends a request and waits for its reply: true with the reply's text.
  bool (*request)(std::int32_t pid, std::int32_t message, const std::string &text, std::string *reply);
  // Sends a message without waiting.
  bool (*send)(std::int32_t pid, std::int32_t message, const std::string &text);
};
extern xMscEditorLink xMscEditor;
// Puts the tool link's operations back.
void xResetMscEditorLink();

// Finds or starts an MSC editor and opens a diagram in it; prints the
// failure texts.  True when statements can be sent.
bool xMscEditorOpen();
// Inserts one statement into the diagram and shows it.
void xMscEditorInsert(const std::string &statement);
// Tells the editor that its log already runs (3160).
void xMscEditorNoteRunning();
// Whether QDRMSCTRACEPOPUP is set is looked up once; tests look again.
void xMscEditorForgetEnvironment();
