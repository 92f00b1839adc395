// Bytes as hex text, the form digests take in lists and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Two lower-case hex digits per byte, high digit first.
std::string LowerHex(const uint8_t* bytes, size_t count);
// The same in upper case, as the update list writes checksums.
std::string UpperHex(const uint8_t* bytes, size_t count);

// True when `a` and `b` are the same text but for the case of their
// letters: checksums, which lists write in either case.
bool SameHexText(std::string_view a, std::string_view b);

// True when `text` is exactly `count` hex digits, letters in either case.
bool IsHexDigits(std::string_view text, size_t count);

// The `count` bytes that `text`, two hex digits per byte in either case, high
// digit first, stands for; false, with `bytes` untouched, unless `text` is
// exactly that.
bool ReadHexBytes(std::string_view text, uint8_t* bytes, size_t count);
