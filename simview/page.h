// The page of simview: one HTML document with its script and style
// embedded.  It asks the server for everything with the token it was given
// (in the page, taken from the address it was opened with), shows the
// console from the event stream "events", and refreshes its panes with
// queries each time the simulator stops.  Every text from the simulator or
// the user is put into the page as text, never as markup or script.
#pragma once
#include <string>

namespace simview {

// The page for the given token (32 hexadecimal digits).
std::string pageHtml(const std::string &token);

}  // namespace simview
