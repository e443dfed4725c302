// Showing outside bytes in a message.

#include "text/shown.h"

#include <cstdio>

// Appends each byte as it is or escaped, in one pass.
std::string shownBytes(std::string_view bytes)
{
    std::string shown;
    for (char c : bytes) {
        // Where char is signed, 0xE9 would otherwise print as FFFFFFE9.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            // Four characters, as in \x0A, and the terminating null.
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}
