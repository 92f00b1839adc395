// The DP field: offers read back as written, malformed offers skipped, the
// other fields of a line read the same with and without it, and the name
// of each offered delta.
#include "engine/list/code_list.h"
#include "engine/list/delta_check.h"
#include "engine/list/delta_offers.h"
#include "engine/list/server_layout.h"
#include "engine/checks/sha256.h"
#include "platform/codepage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// MD5_A and MD5_B are 32 hex digits and SHA_X is 64, in upper case; LINE is a complete entry whose
// own MD field is MD5_B, and the DP field under test is appended after its SH field.
#define MD5_A "0123456789ABCDEF0123456789ABCDEF"
#define MD5_B "FEDCBA9876543210FEDCBA9876543210"
#define SHA_X "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"
#define LINE  "<FN\\program\\a.dll><MD" MD5_B "><SZ12><ZZ0><SH" SHA_X ">"

// One table row: the DP text to append, and the bases and sizes expected back in offer order; each
// offer read must also carry SHA_X as its hash.
struct OffersCase {
    const char* name;
    const char* field;                  // appended to LINE
    std::vector<std::string> baseMd5s;  // of the offers read, in order
    std::vector<uint64_t> sizes;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const OffersCase& c) { return os << c.name; }

// Lower-case hex and spaces around the offers are accepted, yet baseMd5 comes back in upper case;
// a size of 18446744073709551615 (UINT64_MAX) is kept while one more is dropped; the base
// 01234567FFFF… shares its first eight digits with MD5_A, which DeltaPath below would turn into
// the same ".01234567.lkd" name, so only the first offer is kept; a field with no closing '>'
// yields no offers.
const OffersCase kOffersCases[] = {
    {"None", "", {}, {}},
    {"One", "<DP" MD5_A ",345," SHA_X ">", {MD5_A}, {345}},
    {"LowerCaseIsRead",
     "<DP 0123456789abcdef0123456789abcdef,7,"
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad >",
     {MD5_A},
     {7}},
    {"Two",
     "<DP" MD5_A ",1," SHA_X ";" MD5_B ",18446744073709551615," SHA_X ">",
     {MD5_A, MD5_B},
     {1, UINT64_MAX}},
    {"MalformedOnesAreSkipped",
     "<DP" MD5_A "0,1," SHA_X ";"                     // 33 digits
     "0123456789ABCDEF0123456789ABCDEG,1," SHA_X ";"  // not hex
     MD5_A ",0," SHA_X ";"                            // size 0
     MD5_A ",18446744073709551616," SHA_X ";"         // past 64 bits
     MD5_A ",-1," SHA_X ";"                           // a sign
     MD5_A ",1;"                                      // two fields
     MD5_A ",1," SHA_X ",1;"                          // four
     ";" MD5_B ",9," SHA_X ">",                       // an empty offer, then a good one
     {MD5_B},
     {9}},
    {"ABaseNamingTheSameFileIsSkipped",
     "<DP" MD5_A ",1," SHA_X ";01234567FFFFFFFFFFFFFFFFFFFFFFFF,2," SHA_X ">",
     {MD5_A},
     {1}},
    {"UnclosedFieldOffersNothing", "<DP" MD5_A ",1," SHA_X, {}, {}},
};

class DeltaOffersTest : public ::testing::TestWithParam<OffersCase> {};

TEST_P(DeltaOffersTest, ReadsTheWellFormedOffers) {
    std::string line = std::string(LINE) + GetParam().field;
    // ParseDeltaOffers is given the whole entry line and finds the DP field itself.
    std::vector<DeltaOffer> offers = ParseDeltaOffers(line);
    std::vector<std::string> md5s;
    std::vector<uint64_t> sizes;
    for (const auto& offer : offers) {
        md5s.push_back(offer.baseMd5);
        sizes.push_back(offer.size);
        // Upper-casing the hex text makes the hash comparison independent of the case Sha256ToHex
        // writes.
        EXPECT_EQ(platform::UpperLatin(Sha256ToHex(offer.sha256)), SHA_X);
    }
    EXPECT_EQ(md5s, GetParam().baseMd5s);
    EXPECT_EQ(sizes, GetParam().sizes);
    // Whatever the DP field holds, the entry's own fields read the same.
    UpdateItem with = ParseUpdateItem(line), without = ParseUpdateItem(LINE);
    EXPECT_EQ(with.path, without.path);
    EXPECT_EQ(with.checksum, without.checksum);
    EXPECT_EQ(with.size, without.size);
    EXPECT_EQ(with.zz, without.zz);
    EXPECT_EQ(with.sha256, without.sha256);
}

// The name lambda turns each row into a test name such as Cases/DeltaOffersTest.One.
INSTANTIATE_TEST_SUITE_P(Cases, DeltaOffersTest, ::testing::ValuesIn(kOffersCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DeltaOffersTest, WrittenOffersReadBack) {
    std::vector<DeltaOffer> offers(2);
    offers[0].baseMd5 = MD5_A;
    offers[0].size = 1234;
    offers[0].sha256[0] = 0xAB;
    offers[1].baseMd5 = MD5_B;
    offers[1].size = 1;
    offers[1].sha256[31] = 0x01;
    // Each offer sets a different byte of its hash, so a swap of offers or of hash bytes shows up
    // on reading back.
    std::string field = FormatDeltaOffers(offers);
    // Before or after SH, the other fields and the offers read the same.
    for (const std::string& line :
         {std::string(LINE) + field,
          "<FN\\program\\a.dll><MD" MD5_B "><SZ12><ZZ0>" + field + "<SH" SHA_X ">"}) {
        std::vector<DeltaOffer> read = ParseDeltaOffers(line);
        // ASSERT rather than EXPECT, so read[i] is never indexed when fewer than two offers came
        // back.
        ASSERT_EQ(read.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(read[i].baseMd5, offers[i].baseMd5);
            EXPECT_EQ(read[i].size, offers[i].size);
            EXPECT_EQ(read[i].sha256, offers[i].sha256);
        }
        // The written DP field must not hide the SH and MD tags from either reader, whichever side
        // of SH it sits.
        EXPECT_EQ(ParseUpdateItem(line).sha256, SHA_X);
        EXPECT_EQ(GetTagValue(line, "SH"), SHA_X);
        EXPECT_EQ(GetTagValue(line, "MD"), MD5_B);
    }
    // No offers give no text at all, not an empty DP field.
    EXPECT_EQ(FormatDeltaOffers({}), "");
}

TEST(DeltaPathTest, NamesTheDeltaBesideTheArchive) {
    // The delta name is the archive path plus '.', the base's first eight hex digits in lower
    // case, and ".lkd"; a base with fewer than eight digits, or a non-hex digit among them, gives
    // "".
    EXPECT_EQ(layout::DeltaPath("\\program\\a.dll", MD5_A), "\\program\\a.dll.01234567.lkd");
    EXPECT_EQ(layout::DeltaPath("\\b", "ABCDEF01ffff"), "\\b.abcdef01.lkd");
    EXPECT_EQ(layout::DeltaPath("\\b", "ABCDEF0"), "");
    EXPECT_EQ(layout::DeltaPath("\\b", "ABCDEF0G"), "");
    // kDeltaNameExtra is the length the suffix adds: "\b" is 2 characters long.
    EXPECT_EQ(layout::DeltaPath("\\b", MD5_A).size(), 2 + layout::kDeltaNameExtra);
}

// DeltaMatchesOffer must reject a file whose length differs from the offer by one byte, and a hash
// that differs by one bit.
TEST(DeltaCheckTest, TakesOnlyTheOfferedBytes) {
    testsupport::TempDir dir;
    std::string bytes = "delta bytes";
    testsupport::WriteFileBytes(dir / "d", bytes);
    DeltaOffer offer;
    offer.size = bytes.size();
    CSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    offer.sha256 = sha.Final();
    platform::File file;
    ASSERT_TRUE(file.Open((dir / "d").c_str(), platform::File::Mode::ReadDenyWrite));
    EXPECT_TRUE(DeltaMatchesOffer(file, offer));
    DeltaOffer shorter = offer, otherSha = offer;
    shorter.size -= 1;
    otherSha.sha256[0] ^= 1;
    EXPECT_FALSE(DeltaMatchesOffer(file, shorter));
    EXPECT_FALSE(DeltaMatchesOffer(file, otherSha));
}

}  // namespace
