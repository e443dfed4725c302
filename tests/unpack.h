#pragma once

#include <string>

#include "compress.h"

// The text that every frame or member of packed gives, one after the other,
// as the libraries' own decoders read a whole file; packed itself for
// compression::none. *why is set, and the text so far returned, when packed
// is not a valid file of that kind (a damaged, incomplete or empty one).
std::string unpacked(compression kind, const std::string& packed, std::string* why);
