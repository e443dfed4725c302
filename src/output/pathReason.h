// Why a file could not be opened or created, in words for the line that
// follows the message naming it, from the error and a look along its path.
#pragma once

#include <string>

// The reason, in parentheses: "(the directory nodir does not exist)", "(it
// is a directory)", "(descriptor 9 is not open)", "(permission denied)".
// Names from the path are shown escaped (shownBytes).
std::string whyPathFailed(const std::string& path, int error);
