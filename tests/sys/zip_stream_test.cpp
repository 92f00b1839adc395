// The buffered stream minizip reads a held archive through: whatever the
// order of its moves and reads, each read gives the file's own bytes, the
// same as reading the file at that place.
#include "sys/zip_file_io.h"

#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// One move of the stream, followed by a read of size bytes.
struct Step {
    int origin;  // SEEK_SET, SEEK_CUR or SEEK_END
    int64_t offset;
    size_t size;  // bytes asked for after the move
};

struct StreamCase {
    const char* name;
    size_t fileSize;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

// minizip's search for the end records: from the end, 1028 bytes at a time,
// each step 1024 bytes further back, `count` steps.
std::vector<Step> BackwardScan(size_t fileSize, int count) {
    std::vector<Step> steps;
    for (int i = 1; i <= count; ++i) {
        // For fileSize 5000: i=1 gives 3972, i=4 gives 900, and i=5 gives -124, which is clamped
        // to 0, as is every later step. Windows of 1028 bytes taken 1024 apart overlap by 4 bytes.
        int64_t at = static_cast<int64_t>(fileSize) - 4 - 1024 * i;
        steps.push_back({SEEK_SET, at < 0 ? 0 : at, 1028});
    }
    return steps;
}

std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

class HeldZipStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(HeldZipStreamTest, EachReadGivesTheFileBytesAtItsPlace) {
    const StreamCase& c = GetParam();
    std::string bytes(c.fileSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Byte i is (i*131 + i/251) mod 256. The i/251 term breaks the 256-byte period of i*131:
        // byte 256 is 1 while byte 0 is 0, so a read from a wrong offset shows different bytes.
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "a.zip", bytes));
    platform::File file;
    ASSERT_TRUE(file.Open((dir / "a.zip").c_str(), platform::File::Mode::ReadDenyWrite));
    CHeldZipStream stream(file);
    ASSERT_TRUE(stream.Rewind());
    int64_t place = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // base mirrors the seek origin, so place tracks where the stream should now stand.
        int64_t base = step.origin == SEEK_CUR   ? place
                       : step.origin == SEEK_END ? static_cast<int64_t>(bytes.size())
                                                 : 0;
        ASSERT_TRUE(stream.Seek(step.offset, step.origin)) << "step " << i;
        place = base + step.offset;
        ASSERT_EQ(stream.Tell(), place) << "step " << i;
        std::string got(step.size, '\0');
        size_t read = stream.Read(&got[0], step.size);
        // At or past the end nothing comes back; otherwise the request is cut to what remains. For
        // example, SEEK_END -10 on 5000 bytes gives place 4990, and 10 bytes of a 100-byte
        // request.
        size_t expected = place >= static_cast<int64_t>(bytes.size())
                              ? 0
                              : std::min(step.size, bytes.size() - static_cast<size_t>(place));
        ASSERT_EQ(read, expected) << "step " << i;
        got.resize(read);
        if (read > 0) {
            EXPECT_EQ(got, bytes.substr(static_cast<size_t>(place), read)) << "step " << i;
        }
        // Each read advances the position by what it returned, and Tell must match.
        place += static_cast<int64_t>(read);
        EXPECT_EQ(stream.Tell(), place) << "step " << i;
    }
}

constexpr size_t kSmall = 5000;
constexpr size_t kLarge = 300 * 1024;

// The large scan's 70 steps reach 307200 - 4 - 71680 = 235516. It then reads 22 bytes at the end,
// 30 at the start, and 16384 after a skip of 9. The forward case asks for 386384 bytes in all, so
// its last read, at 286384, returns 20816. SEEK_END 5 is accepted and reads 0.
// ReadsBeforeTheEndIsKnown starts near the end with no SEEK_END before it.
INSTANTIATE_TEST_SUITE_P(
    Moves, HeldZipStreamTest,
    testing::Values(
        StreamCase{"ScanBackFromTheEndOfASmallFile", kSmall,
                   Then({{SEEK_END, 0, 0}}, BackwardScan(kSmall, 6))},
        StreamCase{"ScanBackFromTheEndOfALargeFile", kLarge,
                   Then(Then({{SEEK_END, 0, 0}}, BackwardScan(kLarge, 70)),
                        {{SEEK_END, -22, 22}, {SEEK_SET, 0, 30}, {SEEK_CUR, 9, 16384}})},
        StreamCase{"ForwardReadsAcrossBufferEdges",
                   kLarge,
                   {{SEEK_SET, 0, 16384},
                    {SEEK_CUR, 0, 70000},
                    {SEEK_CUR, 0, 200000},
                    {SEEK_CUR, 0, 100000}}},
        StreamCase{"StepsBackOverlappingWhatWasRead",
                   kLarge,
                   {{SEEK_SET, 200000, 100},
                    {SEEK_CUR, -150, 100},
                    {SEEK_SET, 199000, 2000},
                    {SEEK_SET, 130000, 70010},
                    {SEEK_SET, 10, 10}}},
        StreamCase{"ReadsAtAndPastTheEnd",
                   kSmall,
                   {{SEEK_END, -10, 100}, {SEEK_END, 0, 10}, {SEEK_END, 5, 10}, {SEEK_SET, 0, 10}}},
        StreamCase{"ReadsBeforeTheEndIsKnown",
                   kLarge,
                   {{SEEK_SET, kLarge - 100, 1000}, {SEEK_SET, kLarge - 1124, 1028}}}),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

TEST(HeldZipStreamTest, AMoveBeforeTheStartIsRefused) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "a.zip", std::string(100, 'x')));
    platform::File file;
    ASSERT_TRUE(file.Open((dir / "a.zip").c_str(), platform::File::Mode::ReadDenyWrite));
    CHeldZipStream stream(file);
    ASSERT_TRUE(stream.Rewind());
    ASSERT_TRUE(stream.Seek(50, SEEK_SET));
    // From 50 both moves aim at -1 and are refused, and the position stays at 50.
    EXPECT_FALSE(stream.Seek(-51, SEEK_CUR));
    EXPECT_FALSE(stream.Seek(-101, SEEK_END));
    EXPECT_EQ(stream.Tell(), 50);
}

}  // namespace
