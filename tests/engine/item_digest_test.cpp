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

// Which sums decide: a digest that made fewer sums judges by those it made,
// and never accepts bytes whose strongest listed sum it did not make.
struct SumsCase {
    const char* name;
    ItemSums made;
    bool md5Right;       // the entry's MD5 is the bytes' (else another's)
    const char* sha256;  // "right", "wrong", "" (none given), "bad" (not 64 digits)
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const SumsCase& c) { return os << c.name; }

class ItemSumsTest : public testing::TestWithParam<SumsCase> {};

TEST_P(ItemSumsTest, JudgesByTheSumsMade) {
    const SumsCase& c = GetParam();
    std::string bytes = Bytes(kInPlace + 4096);  // past what is digested in place
    auto sums = InPlace(bytes);
    UpdateItem item;
    item.checksum = c.md5Right ? sums.first : InPlace("another").first;
    std::string sha = c.sha256;
    item.sha256 = sha == "right"   ? sums.second
                  : sha == "wrong" ? InPlace("another").second
                  : sha == "bad"   ? sums.second.substr(1)
                                   : std::string();
    CItemDigest digest(CItemDigest::Digesting::AsideWhenLong, c.made);
    digest.Update(bytes.data(), bytes.size());
    EXPECT_EQ(DigestMatchesItem(digest, item), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Sums, ItemSumsTest,
    testing::Values(SumsCase{"BothRight", ItemSums::Both, true, "right", true},
                    SumsCase{"BothMd5Wrong", ItemSums::Both, false, "right", false},
                    SumsCase{"BothSha256Wrong", ItemSums::Both, true, "wrong", false},
                    SumsCase{"BothSha256Malformed", ItemSums::Both, true, "bad", false},
                    SumsCase{"BothMd5Only", ItemSums::Both, true, "", true},
                    SumsCase{"Sha256Right", ItemSums::Sha256, true, "right", true},
                    SumsCase{"Sha256DecidesOverMd5", ItemSums::Sha256, false, "right", true},
                    SumsCase{"Sha256Wrong", ItemSums::Sha256, true, "wrong", false},
                    SumsCase{"Sha256MadeButNoneGiven", ItemSums::Sha256, true, "", false},
                    SumsCase{"Md5Right", ItemSums::Md5, true, "", true},
                    SumsCase{"Md5Wrong", ItemSums::Md5, false, "", false},
                    SumsCase{"Md5MadeButSha256Given", ItemSums::Md5, true, "right", false},
                    SumsCase{"NoneMadeMd5Given", ItemSums::None, true, "", false},
                    SumsCase{"NoneMadeSha256Given", ItemSums::None, true, "right", false}),
    [](const testing::TestParamInfo<SumsCase>& param) { return std::string(param.param.name); });

TEST(ItemSumsTest, TheStrongestSumIsTheSha256WhenGiven) {
    UpdateItem item;
    EXPECT_EQ(StrongestSumOf(item), ItemSums::None);
    item.checksum = "0123";  // not in full: checks nothing
    EXPECT_EQ(StrongestSumOf(item), ItemSums::None);
    item.checksum = std::string(32, 'A');
    EXPECT_EQ(StrongestSumOf(item), ItemSums::Md5);
    item.sha256 = "x";  // malformed: still the one that decides, and matches nothing
    EXPECT_EQ(StrongestSumOf(item), ItemSums::Sha256);
}

}  // namespace
