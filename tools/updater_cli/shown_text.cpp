/*
 * Escapes control bytes in text that came from a server or a file, then converts the result to the
 * form the console shows.
 */
#include "shown_text.h"

#include "platform/console_text.h"

std::string EscapeControlBytes(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            // Byte 0x1B has high nibble 1 and low nibble B, so it is shown as \x1B.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string ShownText(std::string_view text) { return ToConsoleText(EscapeControlBytes(text)); }
