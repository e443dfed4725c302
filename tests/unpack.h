// Decoding compressed datasets through the libraries' own decoders.
#pragma once

#include <string>

#include "compressors/compressor.h"

// As --compress names a compressor; "none" for null.
inline const char* nameOf(const compressorEntry* kind)
{
    return kind != nullptr ? kind->name : "none";
}

// The text that every frame or member of packed gives, one after the other,
// as the libraries' own decoders read a whole file; packed itself for
// nullptr. *why is set, and the text so far returned, when packed
// is not a valid file of that kind (a damaged, incomplete or empty one).
std::string unpacked(const compressorEntry* kind, const std::string& packed, std::string* why);
