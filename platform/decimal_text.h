// Decimal numbers written as text: in lists, server answers, settings, lock
// files and command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

enum class LeadingZeros { Allowed, Refused };

// The value of `text` when it is one or more ASCII digits and nothing else
// (no sign, blank or "0x"), at most `max`. Digits of any count are read
// without wrapping: a value past `max`, or past 64 bits, is refused. With
// LeadingZeros::Refused a number of two or more digits may not start with "0".
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max,
                                     LeadingZeros zeros = LeadingZeros::Allowed);

// A TCP port as settings and command lines give it: one to five digits, 1 to
// 65535.
std::optional<uint16_t> ParsePort(std::string_view text);

}  // namespace platform
