// An item's digests, made beside the caller for long files: whatever the
// lengths of the pieces and wherever the stream passes from the caller's
// thread to the helper's, the digests are the ones made in place.
#include "engine/checks/hex_text.h"
#include "engine/checks/md5.h"
#include "engine/checks/sha256.h"
#include "engine/list/item_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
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

// Both digests of `bytes`, made in place, as the item digest gives them.
std::pair<std::string, std::string> InPlace(const std::string& bytes) {
    CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    CMD5::Digest m = md5.Final();
    CSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    CSha256::Digest h = sha.Final();
    return {UpperHex(m.data(), m.size()), UpperHex(h.data(), h.size())};
}

class ItemDigestTest : public testing::TestWithParam<AsideCase> {};

TEST_P(ItemDigestTest, GivesTheDigestsMadeInPlace) {
    const AsideCase& c = GetParam();
    std::string bytes = Bytes(c.total);
    CItemDigest digest;
    size_t fed = 0;
    for (size_t i = 0; fed < c.total; ++i) {
        size_t piece = std::min(c.pieces[i % c.pieces.size()], c.total - fed);
        digest.Update(bytes.data() + fed, piece);
        fed += piece;
    }
    auto expected = InPlace(bytes);
    EXPECT_EQ(digest.FinalMd5(), expected.first);
    EXPECT_EQ(digest.FinalSha256(), expected.second);
    // A second stream through the same object starts over.
    std::string half = bytes.substr(0, bytes.size() / 2);
    digest.Update(half.data(), half.size());
    auto halfExpected = InPlace(half);
    EXPECT_EQ(digest.FinalMd5(), halfExpected.first);
    EXPECT_EQ(digest.FinalSha256(), halfExpected.second);
}

constexpr size_t kInPlace = static_cast<size_t>(CItemDigest::kInPlaceBytes);

INSTANTIATE_TEST_SUITE_P(
    Streams, ItemDigestTest,
    testing::Values(
        AsideCase{"Empty", 0, {1}}, AsideCase{"ShortInOnePiece", 1000, {1000}},
        AsideCase{"ExactlyWhatIsDigestedInPlace", kInPlace, {kInPlace}},
        AsideCase{"OneByteMoreThanInPlace", kInPlace + 1, {kInPlace, 1}},
        AsideCase{"OnePieceLargerThanAllBlocks", 3 * 1024 * 1024 + 17, {3 * 1024 * 1024 + 17}},
        AsideCase{"PiecesOfOddLengths", 5 * 1024 * 1024 + 3, {1, 63, 64, 65, 100003, 262144}},
        AsideCase{"ManySmallPieces", 2 * 1024 * 1024, {4096}}),
    [](const testing::TestParamInfo<AsideCase>& param) { return std::string(param.param.name); });

TEST(ItemDigestTest, EndsItsHelperWhenTheDigestIsNotWanted) {
    std::string bytes = Bytes(4 * 1024 * 1024);
    for (int round = 0; round < 20; ++round) {
        CItemDigest digest;
        digest.Update(bytes.data(), bytes.size());
        // Destroyed unfinished: the helper stops and is joined.
    }
    SUCCEED();
}

}  // namespace
