/*
 * Checks ParseDecimal against a table of texts, each with an upper bound, a leading-zero rule and
 * the result expected: a value, or nullopt when the text is refused. Each DecimalCase row becomes
 * one instance of a parameterized test, and operator<< names a failing row by its text, bound and
 * rule.
 */
#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using platform::LeadingZeros;
using platform::ParseDecimal;

// One row: the text, the largest value allowed, whether leading zeros may stand, and what
// ParseDecimal must return.
struct DecimalCase {
    const char* text;
    uint64_t max;
    LeadingZeros zeros;
    std::optional<uint64_t> value;
};

// Lets gtest name a failing row in its output, for example "007" up to 10 without leading zeros.
std::ostream& operator<<(std::ostream& out, const DecimalCase& c) {
    return out << testing::PrintToString(std::string(c.text)) << " up to " << c.max
               << (c.zeros == LeadingZeros::Refused ? " without leading zeros" : "");
}

constexpr uint64_t kMax64 = UINT64_MAX;
constexpr auto kZerosOk = LeadingZeros::Allowed;
constexpr auto kNoZeros = LeadingZeros::Refused;

// A lone "0" is taken even when leading zeros are refused, while "00" is not. Texts one past the
// bound, such as "65536" under 65535, are refused.
const DecimalCase kCases[] = {
    {"0", 10, kZerosOk, 0},
    {"0", 10, kNoZeros, 0},
    {"7", 10, kZerosOk, 7},
    {"", 10, kZerosOk, std::nullopt},
    {"", 10, kNoZeros, std::nullopt},
    // Anything but digits, wherever it stands.
    {"1a", 100, kZerosOk, std::nullopt},
    {"a1", 100, kZerosOk, std::nullopt},
    {"0x1", 100, kZerosOk, std::nullopt},
    {"1.0", 100, kZerosOk, std::nullopt},
    {"1/", 100, kZerosOk, std::nullopt},  // the bytes either side of the digits
    {":1", 100, kZerosOk, std::nullopt},
    {"+1", 100, kZerosOk, std::nullopt},
    {"-1", kMax64, kZerosOk, std::nullopt},
    {"-0", 100, kZerosOk, std::nullopt},
    {" 1", 100, kZerosOk, std::nullopt},
    {"1 ", 100, kZerosOk, std::nullopt},
    {"1\n", 100, kZerosOk, std::nullopt},
    {"\xb3\xb1", 100, kZerosOk, std::nullopt},
    // Leading zeros, with and without the option; any count is read.
    {"007", 10, kZerosOk, 7},
    {"007", 10, kNoZeros, std::nullopt},
    {"00", 10, kNoZeros, std::nullopt},
    {"00", 10, kZerosOk, 0},
    {"000000000000000000000000000042", 42, kZerosOk, 42},
    // The bound, exactly and one past.
    {"65535", 65535, kZerosOk, 65535},
    {"65536", 65535, kZerosOk, std::nullopt},
    {"99999", 65535, kZerosOk, std::nullopt},
    {"5", 5, kZerosOk, 5},
    {"6", 5, kZerosOk, std::nullopt},
    {"9", 0, kZerosOk, std::nullopt},
    {"0", 0, kZerosOk, 0},
    {"2147483647", INT32_MAX, kZerosOk, INT32_MAX},
    {"2147483648", INT32_MAX, kZerosOk, std::nullopt},
    {"4294967296", UINT32_MAX, kZerosOk, std::nullopt},
    {"18446744073709551615", kMax64, kNoZeros, kMax64},
    // Past 64 bits: 2^64 and numbers that would wrap to small ones.
    {"18446744073709551616", kMax64, kZerosOk, std::nullopt},
    {"18446744073709551625", kMax64, kZerosOk, std::nullopt},
    {"36893488147419103232", kMax64, kZerosOk, std::nullopt},  // 2^65 wraps to 0
    {"184467440737095516150", kMax64, kZerosOk, std::nullopt},
    {"99999999999999999999999999", kMax64, kZerosOk, std::nullopt},
};

class DecimalTextTest : public testing::TestWithParam<DecimalCase> {};

// Each row is checked alone, so one wrong result names only its own row.
TEST_P(DecimalTextTest, Parse) {
    const DecimalCase& c = GetParam();
    EXPECT_EQ(ParseDecimal(c.text, c.max, c.zeros), c.value);
}

// ValuesIn turns every row of kCases into one case of the suite.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalTextTest, testing::ValuesIn(kCases));

}  // namespace
