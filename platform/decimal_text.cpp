/*
 * Reads ASCII digit strings into bounded unsigned values without wrapping; the port parser reuses
 * the general one.
 */
#include "platform/decimal_text.h"

namespace platform {

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max, LeadingZeros zeros) {
    if (text.empty() || (zeros == LeadingZeros::Refused && text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // The sum fits only while value <= (max - digit) / 10: with max 65535, 6553 then 5 gives
        // 65535, but 6553 then 6 is refused.
        if (digit > max || value > (max - digit) / 10) {
            return std::nullopt;  // value * 10 + digit would pass `max`
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    // Text over five digits is refused before parsing; leading zeros pass ("080" is 80), but 0
    // fails.
    std::optional<uint64_t> port = text.size() <= 5 ? ParseDecimal(text, 65535) : std::nullopt;
    if (!port || *port == 0) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*port);
}

}  // namespace platform
