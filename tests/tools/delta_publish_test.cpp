// Publishing with --delta-from: deltas beside the archives of changed files
// only, each smaller than its archive, offered in the list, rebuilding the
// new file from the old; lines kept within what clients read.
#include "engine/list/code_list.h"
#include "engine/list/delta_offers.h"
#include "engine/list/server_layout.h"
#include "engine/checks/sha256.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "publish_test_support.h"
#include "support/temp_dir.h"
#include "sys/delta_patch.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publisher.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using publishtest::DosTime;
using publishtest::ReleaseFileSpec;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Every file made through Release carries this one DOS time and is not marked read-only, so a file
// kept unchanged between releases is identical in both.
constexpr uint32_t kTime = DosTime(2024, 1, 2, 3, 4, 6);

// The same size and seed always give the same bytes, which lets different releases share a base.
// Each byte keeps the low eight bits of one 32-bit draw.
std::string Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

// `text` with a few bytes changed and some inserted, as a new build has it.
std::string Changed(std::string text, uint32_t seed) {
    std::mt19937 random(seed);
    // Twenty draws overwrite bytes, possibly the same byte twice. `text` must not be empty, since
    // each position is a draw modulo its size.
    for (int i = 0; i < 20; ++i) {
        text[random() % text.size()] = static_cast<char>(random());
    }
    // The hundred inserted bytes come from seed + 1, so they differ from those written above.
    text.insert(random() % text.size(), Random(100, seed + 1));
    return text;
}

class DeltaPublishTest : public ::testing::Test {
protected:
    // Makes a folder under the temp dir holding each path and its content at kTime, not read-only,
    // and returns the folder's path.
    std::string Release(const std::string& name, const std::map<std::string, std::string>& files) {
        std::string release = m_dir / name;
        platform::CreateDir(release.c_str());
        for (const auto& [path, content] : files) {
            publishtest::MakeReleaseFile(release, {path, content, kTime, false});
        }
        return release;
    }

    // Publishes `release` as version V with deltas from `olds`; the list's
    // lines by path.
    std::map<std::string, std::string> Publish(const std::string& release,
                                               const std::vector<std::string>& olds) {
        // Every folder in `olds` is offered to the publisher as a delta base for its files.
        publish::PublishResult result;
        std::string error;
        EXPECT_TRUE(
            publish::Publish(release, m_dir / "srv", "V", &result, &error, nullptr, nullptr, olds))
            << error;
        std::vector<std::string> lines;
        EXPECT_TRUE(publishtest::SplitCrLfLines(Served("\\codelist.txt"), &lines));
        std::map<std::string, std::string> byPath;
        for (const auto& line : lines) {
            // Lines are keyed by the path parsed from each line, so two lines with one path would
            // keep only the later.
            byPath[ParseUpdateItem(line).path] = line;
        }
        return byPath;
    }

    std::string Served(const std::string& relative) const {
        // `relative` must start with a backslash, as "\\codelist.txt" and the list's paths do.
        return ReadFileBytes(m_dir / "srv\\V" + relative);
    }

    // The .lkd files of the served tree's top folder.
    std::vector<std::string> ServedDeltas() const {
        std::vector<platform::DirEntry> entries;
        platform::ListDir((m_dir / "srv\\V").c_str(), &entries);
        std::vector<std::string> names;
        for (const auto& e : entries) {
            // The size test keeps a name that is only ".lkd" out, and lets compare look at the
            // last four bytes.
            if (e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".lkd") == 0) {
                names.push_back(e.name);
            }
        }
        return names;
    }

    // The delta offered for `path` from `base`, applied to `base`.
    std::string Rebuilt(const std::string& path, const DeltaOffer& offer, const std::string& base,
                        DeltaStamp* stamp = nullptr) {
        // The delta's file is found from the new file's path and the MD5 of the base it was made
        // from, as the offer states.
        std::string deltaPath = m_dir / "srv\\V" + layout::DeltaPath(path, offer.baseMd5);
        std::string bytes = ReadFileBytes(deltaPath);
        EXPECT_EQ(bytes.size(), offer.size);
        CSha256 sha;
        sha.Update(bytes.data(), bytes.size());
        EXPECT_EQ(sha.Final(), offer.sha256);
        // Each delta must be smaller than the zip archive served for the same path.
        EXPECT_LT(bytes.size(), Served(path + ".zip").size());
        testsupport::WriteFileBytes(m_dir / "base", base);
        platform::File baseFile, deltaFile, out;
        EXPECT_TRUE(baseFile.Open((m_dir / "base").c_str(), platform::File::Mode::ReadDenyWrite));
        EXPECT_TRUE(deltaFile.Open(deltaPath.c_str(), platform::File::Mode::ReadDenyWrite));
        EXPECT_TRUE(out.Open((m_dir / "out").c_str(), platform::File::Mode::CreateAlways));
        // UINT64_MAX puts no bound on the rebuilt size, and DeltaSink() gives no sink.
        EXPECT_EQ(ApplyDelta(deltaFile, baseFile, out, UINT64_MAX, DeltaSink(), stamp),
                  DeltaApply::Applied);
        out.Close();
        return ReadFileBytes(m_dir / "out");
    }

    TempDir m_dir;
};

TEST_F(DeltaPublishTest, ChangedFilesGetDeltasThatRebuildThem) {
    std::string a1 = Random(20000, 1), a2 = Changed(a1, 2);
    std::string b1 = Random(8000, 3), b2 = Changed(b1, 4);
    std::string same = Random(5000, 5);
    // gone.bin exists only in the old release, so no list line can offer it a delta.
    std::string old1 = Release("r1", {{"\\a.bin", a1}, {"\\same.bin", same}, {"\\gone.bin", "x"}});
    std::string old2 = Release("r2", {{"\\a.bin", Changed(a1, 6)}, {"\\b.bin", b1}});
    std::string old3 = Release("r3", {{"\\a.bin", a1}});  // the same base as r1's
    std::string fresh =
        Release("r4", {{"\\a.bin", a2}, {"\\b.bin", b2}, {"\\same.bin", same}, {"\\new.bin", "n"}});
    std::map<std::string, std::string> lines = Publish(fresh, {old1, old2, old3});

    std::vector<DeltaOffer> offersA = ParseDeltaOffers(lines["\\a.bin"]);
    // a.bin differs from r1's and r2's copies; r3 holds r1's bytes, so it yields no third offer.
    ASSERT_EQ(offersA.size(), 2u);  // r1 and r2, in that order; r3 repeats r1
    EXPECT_TRUE(Rebuilt("\\a.bin", offersA[0], a1) == a2);
    std::vector<DeltaOffer> offersB = ParseDeltaOffers(lines["\\b.bin"]);
    ASSERT_EQ(offersB.size(), 1u);
    EXPECT_TRUE(Rebuilt("\\b.bin", offersB[0], b1) == b2);
    // same.bin is unchanged and new.bin has no old copy, so neither gets an offer.
    EXPECT_TRUE(ParseDeltaOffers(lines["\\same.bin"]).empty());
    EXPECT_TRUE(ParseDeltaOffers(lines["\\new.bin"]).empty());
    // Three files: two deltas for a.bin and one for b.bin.
    EXPECT_EQ(ServedDeltas().size(), 3u);
    // The other fields are those of a publication without deltas.
    for (const auto& [path, line] : lines) {
        // When a line has no "<DP", find returns npos and the left side is the whole line. So
        // lines without offers must end 68 characters after "<SH" starts, and lines with offers
        // must start them exactly there.
        EXPECT_EQ(line.substr(0, line.find("<DP")), line.substr(0, line.find("<SH") + 68)) << path;
    }
}

TEST_F(DeltaPublishTest, OffersStopWhereTheLineWouldPassWhatClientsRead) {
    std::string base = Random(6000, 7);
    std::vector<std::string> olds;
    // Forty old releases, each changed with its own seed, give forty distinct bases for one file.
    for (uint32_t i = 0; i < 40; ++i) {
        olds.push_back(Release("old" + std::to_string(i), {{"\\f.bin", Changed(base, 100 + i)}}));
    }
    std::map<std::string, std::string> lines =
        Publish(Release("new", {{"\\f.bin", Changed(base, 99)}}), olds);
    const std::string& line = lines["\\f.bin"];
    EXPECT_LE(line.size(), kListLineLimit);
    std::vector<DeltaOffer> offers = ParseDeltaOffers(line);
    // Between 21 and 39 offers means the line limit cut the list, but not to nothing.
    EXPECT_GT(offers.size(), 20u);
    EXPECT_LT(offers.size(), 40u);
    // A dropped offer leaves no file behind.
    EXPECT_EQ(ServedDeltas().size(), offers.size());
}

// A file rebuilt from its delta takes the time and attributes its archive's
// entry gives it, read-only or not.
TEST_F(DeltaPublishTest, DeltasGiveTheTimeAndAttributesOfTheArchiveEntry) {
    std::string old = Random(6000, 10);
    std::string oldRelease = Release("old", {{"\\ro.bin", old}, {"\\rw.bin", old}});
    std::string release = m_dir / "new";
    platform::CreateDir(release.c_str());
    const uint32_t newTime = DosTime(2025, 6, 7, 8, 9, 10);
    // Both new files share one new time; only ro.bin is created with the read-only flag.
    publishtest::MakeReleaseFile(release, {"\\ro.bin", Changed(old, 11), newTime, true});
    publishtest::MakeReleaseFile(release, {"\\rw.bin", Changed(old, 12), newTime, false});
    std::map<std::string, std::string> lines = Publish(release, {oldRelease});
    for (const char* path : {"\\ro.bin", "\\rw.bin"}) {
        std::vector<DeltaOffer> offers = ParseDeltaOffers(lines[path]);
        ASSERT_EQ(offers.size(), 1u) << path;
        std::vector<publishtest::ZipEntry> entries;
        ASSERT_TRUE(publishtest::ReadZip(m_dir / "srv\\V" + std::string(path) + ".zip", &entries));
        ASSERT_EQ(entries.size(), 1u);
        DeltaStamp stamp;
        Rebuilt(path, offers[0], old, &stamp);
        EXPECT_TRUE(stamp.given) << path;
        EXPECT_EQ(stamp.dosTime, entries[0].dosTime) << path;
        // The stamp must equal the archive entry's external attributes masked with 0x27.
        EXPECT_EQ(stamp.attributes, entries[0].externalAttributes & 0x27) << path;
    }
}

#ifndef _WIN32  // a path this long passes the prefix's MAX_PATH under Wine
TEST_F(DeltaPublishTest, NoDeltaWhoseNameAClientCannotStore) {
    // A backslash plus kMaxListPath - 1 characters makes the path exactly kMaxListPath long. The
    // archive's name fits, but the longer delta name does not.
    std::string longName(publish::kMaxListPath - 1, 'n');  // "\" + name: the archive just fits
    std::string old = Random(3000, 8);
    std::map<std::string, std::string> lines =
        Publish(Release("new", {{"\\" + longName, Changed(old, 9)}, {"\\short", Changed(old, 9)}}),
                {Release("old", {{"\\" + longName, old}, {"\\short", old}})});
    EXPECT_TRUE(ParseDeltaOffers(lines["\\" + longName]).empty());
    EXPECT_EQ(ParseDeltaOffers(lines["\\short"]).size(), 1u);
}
#endif

}  // namespace
