/*
 * Converts between bytes and hex text: HexOf maps each byte to two digits from a given alphabet,
 * HexValue maps a digit back to 0..15, and the checks and the parser are built on those two.
 */
#include "engine/checks/hex_text.h"

namespace {

// -1 marks a character that is not a hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexOf(const uint8_t* bytes, size_t count, const char* digits) {
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: byte 0x3c gives '3' and then 'c'.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

// Folds only ASCII a-z, so "ab" and "AB" compare equal and any other character must match exactly.
char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string LowerHex(const uint8_t* bytes, size_t count) {
    return HexOf(bytes, count, "0123456789abcdef");
}

std::string UpperHex(const uint8_t* bytes, size_t count) {
    return HexOf(bytes, count, "0123456789ABCDEF");
}

bool SameHexText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperLetter(a[i]) != UpperLetter(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsHexDigits(std::string_view text, size_t count) {
    if (text.size() != count) {
        return false;
    }
    for (char c : text) {
        if (HexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

bool ReadHexBytes(std::string_view text, uint8_t* bytes, size_t count) {
    // The first test keeps 2 * count from overflowing; the second demands exactly 2 * count
    // digits, so nothing is written on failure.
    if (count > text.size() / 2 || !IsHexDigits(text, 2 * count)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    }
    return true;
}
