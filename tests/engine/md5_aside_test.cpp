// The MD5 computed beside the caller: whatever the lengths of the pieces and
// wherever the stream passes from the caller's thread to the helper's, the
// digest is the one computed in place.
#include "engine/checks/md5.h"
#include "engine/checks/md5_aside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct AsideCase {
    const char* name;
    size_t total;
    std::vector<size_t> pieces;  // taken in turn until `total` is fed
};

std::ostream& operator<<(std::ostream& os, const AsideCase& c) { return os << c.name; }

std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919 + i / 4093) & 0xFF);
    }
    return bytes;
}

class Md5AsideTest : public testing::TestWithParam<AsideCase> {};

TEST_P(Md5AsideTest, GivesTheDigestComputedInPlace) {
    const AsideCase& c = GetParam();
    std::string bytes = Bytes(c.total);
    CMD5 inPlace;
    inPlace.Update(bytes.data(), bytes.size());
    CMD5::Digest expected = inPlace.Final();

    CMd5Aside aside;
    size_t fed = 0;
    for (size_t i = 0; fed < c.total; ++i) {
        size_t piece = std::min(c.pieces[i % c.pieces.size()], c.total - fed);
        aside.Update(bytes.data() + fed, piece);
        fed += piece;
    }
    EXPECT_EQ(aside.Final(), expected);
    // A second stream through the same object starts over.
    aside.Update(bytes.data(), bytes.size() / 2);
    CMD5 half;
    half.Update(bytes.data(), bytes.size() / 2);
    EXPECT_EQ(aside.Final(), half.Final());
}

constexpr size_t kInPlace = static_cast<size_t>(CMd5Aside::kInPlaceBytes);

INSTANTIATE_TEST_SUITE_P(
    Streams, Md5AsideTest,
    testing::Values(
        AsideCase{"Empty", 0, {1}}, AsideCase{"ShortInOnePiece", 1000, {1000}},
        AsideCase{"ExactlyWhatIsDigestedInPlace", kInPlace, {kInPlace}},
        AsideCase{"OneByteMoreThanInPlace", kInPlace + 1, {kInPlace, 1}},
        AsideCase{"OnePieceLargerThanAllBlocks", 3 * 1024 * 1024 + 17, {3 * 1024 * 1024 + 17}},
        AsideCase{"PiecesOfOddLengths", 5 * 1024 * 1024 + 3, {1, 63, 64, 65, 100003, 262144}},
        AsideCase{"ManySmallPieces", 2 * 1024 * 1024, {4096}}),
    [](const testing::TestParamInfo<AsideCase>& param) { return std::string(param.param.name); });

TEST(Md5AsideTest, EndsItsHelperWhenTheDigestIsNotWanted) {
    std::string bytes = Bytes(4 * 1024 * 1024);
    for (int round = 0; round < 20; ++round) {
        CMd5Aside aside;
        aside.Update(bytes.data(), bytes.size());
        // Destroyed without Final: the helper stops and is joined.
    }
    SUCCEED();
}

}  // namespace
