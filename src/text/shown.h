// Bytes from outside (an option's value, a file's contents) as a message
// shows them: on one line, whatever they hold.
#pragma once

#include <string>
#include <string_view>

// Printable ASCII as it is, every other byte (and the backslash, so that the
// escapes stay unambiguous) as \xEF or \\.
std::string shownBytes(std::string_view bytes);
