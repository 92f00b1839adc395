// The console updater's progress line and the escaping of texts it prints:
// how often each style writes, what the line says (rate measured over this
// run's bytes only), and which bytes are escaped.
#include "tools/updater_cli/progress_meter.h"
#include "tools/updater_cli/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = CProgressMeter::Clock;
using std::chrono::milliseconds;

// The updates of `times` (milliseconds from a start, one byte more each) that
// wrote something, the transfer begun afresh before those in `begins`.
std::vector<int> Written(ProgressStyle style, const std::vector<int>& times,
                         const std::vector<int>& begins = {}) {
    CProgressMeter meter(style);
    Clock::time_point start{};
    std::vector<int> written;
    meter.Begin(1000);
    uint64_t stored = 0;
    for (int t : times) {
        for (int b : begins) {
            if (b == t) {
                meter.Begin(1000);
            }
        }
        if (!meter.Update(++stored, start + milliseconds(t)).empty()) {
            written.push_back(t);
        }
    }
    return written;
}

TEST(ConsoleProgressTest, ATerminalIsRedrawnTenTimesASecondAtMostAPipeEveryFiveSeconds) {
    EXPECT_EQ(Written(ProgressStyle::Redrawn, {0, 50, 99, 100, 150, 250, 260}),
              (std::vector<int>{0, 100, 250}));
    EXPECT_EQ(Written(ProgressStyle::Lines, {0, 1000, 4999, 5000, 9000, 10100}),
              (std::vector<int>{0, 5000, 10100}));
    // The bound holds across transfers too: many small files are no flood.
    EXPECT_EQ(Written(ProgressStyle::Lines, {0, 10, 20, 5000, 5010}, {10, 20, 5010}),
              (std::vector<int>{0, 5000}));
    EXPECT_EQ(Written(ProgressStyle::Redrawn, {0, 10, 20, 100}, {10, 20}),
              (std::vector<int>{0, 100}));
    EXPECT_TRUE(Written(ProgressStyle::None, {0, 5000, 10000}).empty());
}

TEST(ConsoleProgressTest, TheLineSaysBytesTotalRateAndTimeLeft) {
    struct Case {
        uint64_t stored, total;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        {1048576, 2186308, 204800, "1048576 of 2186308 bytes (47%), 200.0 KiB/s, 6 s left"},
        {0, 2186308, -1, "0 of 2186308 bytes (0%)"},
        {2186308, 2186308, 204800, "2186308 of 2186308 bytes (100%), 200.0 KiB/s"},
        {1000, 0, 3 * 1048576.0, "1000 bytes, 3.0 MiB/s"},
        {0, 300 * 1048576ull, 1048576, "0 of 314572800 bytes (0%), 1.0 MiB/s, 5 min 0 s left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressText(c.stored, c.total, c.rate), c.text);
    }
}

TEST(ConsoleProgressTest, AResumedTransfersRateCountsOnlyWhatCameNow) {
    CProgressMeter meter(ProgressStyle::Lines);
    Clock::time_point start{};
    meter.Begin(2186308);
    // The held bytes are reported first, as if they had come at once.
    EXPECT_EQ(meter.Update(1024000, start), "    1024000 of 2186308 bytes (46%)\n");
    EXPECT_EQ(meter.Update(1024000 + 5 * 204800, start + std::chrono::seconds(5)),
              "    2048000 of 2186308 bytes (93%), 200.0 KiB/s, 1 s left\n");
}

TEST(ConsoleProgressTest, ARedrawnLineCoversTheLongerOneBeforeItAndIsClearedForOthers) {
    CProgressMeter meter(ProgressStyle::Redrawn);
    Clock::time_point start{};
    meter.Begin(2000000);
    std::string first = meter.Update(1000000, start);
    EXPECT_EQ(first, "\r    1000000 of 2000000 bytes (50%)");
    meter.Begin(10);
    std::string second = meter.Update(5, start + std::chrono::seconds(1));
    EXPECT_EQ(second.size(), first.size()) << second;
    EXPECT_EQ(second.rfind("\r    5 of 10 bytes (50%)", 0), 0u) << second;
    EXPECT_EQ(meter.Clear(), "\r" + std::string(first.size() - 1, ' ') + "\r");
    EXPECT_EQ(meter.Clear(), "");
    EXPECT_EQ(CProgressMeter(ProgressStyle::Lines).Clear(), "");
}

TEST(ConsoleProgressTest, ControlBytesAreEscapedAndCodePage936TextIsKept) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plugins\\\x1b]0;owned\x07x.dll", "plugins\\\\x1B]0;owned\\x07x.dll"},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {std::string("nul\0cr\r\nlf\x7f", 11), "nul\\x00cr\\x0D\\x0Alf\\x7F"},
        {"\xD6\xD0\xCE\xC4\\\xB1\x5C.txt", "\xD6\xD0\xCE\xC4\\\xB1\x5C.txt"},
        {"\x1f \x20~\x80\xff", "\\x1F  ~\x80\xff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControlBytes(c.text), c.shown);
    }
}

}  // namespace
