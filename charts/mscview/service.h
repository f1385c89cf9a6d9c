// The MSC editor's side of a simulator's interactive MSC log: the messages
// a simulator sends to the MSC editor, applied to the viewer, and the
// replies it waits for.
//
//   7103 msccreate      "<kind> <name> \"<file>\""  -> 7203 "0 <diagram>"
//   4105 show           "<diagram> \"\""            -> 4205 "0 \"<page address>\""
//                       ("0" when the viewer has no address)
//   4106 mscinsertobject "<diagram> 0 \"<statement>\"" (backslash before
//                        every quote and backslash) -> 4206 "0 <object>"
//   4111 showobject     "<diagram> <object> 0 0", or "<diagram> <object>"
//                       to bring the window up as well -> 4211 "0"
//   3160                the log runs already (a notice for the page)
//   3003                a tool has ended (its diagrams say so)
//   3101 stop           -> 3201 with an empty text, then the viewer ends
// Any other request R is answered with reply(R) and
// "2 \"Service not supported\""; other notifications are ignored.  A
// request whose text cannot be read, or that names no known diagram or
// object, is answered with status 1 and the reason.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "charts/mscview/viewer.h"
#include "vedevevare/protocol/messages.h"

namespace mscview {

struct Answer {
  bool reply = false;       // send `number` with `text` back to the sender
  std::int32_t number = 0;
  std::string text;         // sent with its NUL
  bool stop = false;        // the viewer should end (after replying)
};

Answer handleEditorMessage(Viewer &viewer, std::int32_t sender, std::int32_t number,
                           std::string_view text);

}  // namespace mscview
