// The live page: one HTML document with its script and style embedded.  It
// shows the current diagram as the server rendered it and then applies the
// updates of the event stream "events" (Server-Sent Events): new and changed
// shapes are put in place by their element ids, a new diagram replaces the
// picture, and the page scrolls to the statement last shown.  It never
// reloads itself.
#pragma once
#include <string>

#include "charts/mscview/viewer.h"

namespace mscview {

// The page for the given picture (the layered SVG of Viewer::snapshot, or
// empty), status line and cursor.
std::string pageHtml(const std::string &svg, const std::string &status, const Cursor &cursor);

}  // namespace mscview
