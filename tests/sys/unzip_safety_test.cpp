// What extraction refuses: names that leave the target folder, paths that do
// not fit 260 bytes, entries whose data do not match their headers.
#include "sys/unzipper.h"

#include "platform/fs.h"
#include "support/temp_dir.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using ziptest::Fixture;
using ziptest::ListTree;

namespace {

// One escaping-name fixture. name only labels test output; the entry itself lives in the fixture.
struct EscapeCase {
    const char* slug;  // traversal-<slug>.zip
    const char* name;  // the entry's name, for the failure message
};

std::ostream& operator<<(std::ostream& os, const EscapeCase& c) {
    return os << c.slug << " (" << c.name << ")";
}

class EscapingEntryTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapingEntryTest, IsRefusedWhileTheOtherEntriesAreWritten) {
    TempDir base;
    // t is not created beforehand, so anything written outside it shows up in base's listing.
    std::string target = base / "t";
    std::string archive = Fixture(std::string("traversal-") + GetParam().slug + ".zip");
    ASSERT_TRUE(testsupport::FileExists(archive)) << archive;
    // UnzipArchive still returns true: refusing the escaping entry does not fail the whole
    // extraction.
    EXPECT_TRUE(UnzipArchive(archive.c_str(), target.c_str(), false));
    // Nothing beside the target, nothing in it but the harmless entry.
    EXPECT_EQ(ListTree(base.path()), (std::vector<std::string>{"t\\", "t\\ok.txt"}));
    // Absolute entries could land at the root of the current drive or of C:, so both places are
    // checked.
    EXPECT_FALSE(FileExists("\\lks-zip-escape.txt"));
#ifdef _WIN32
    EXPECT_FALSE(FileExists("C:\\lks-zip-escape.txt"));
#endif
}

// The cases cover parent steps with either separator, and climbs hidden in deeper paths. They also
// cover dots or a blank that Windows trims from a name component, absolute, UNC and drive paths, a
// data stream on an allowed name, and device names, one with an extension inside a subfolder.
INSTANTIATE_TEST_SUITE_P(
    Names, EscapingEntryTest,
    testing::Values(EscapeCase{"parent", "../x"}, EscapeCase{"parent-backslash", "..\\x"},
                    EscapeCase{"nested-parent", "a/b/../../../x"},
                    EscapeCase{"parent-then-folder", "../t/../x"},
                    EscapeCase{"three-dots", ".../x"}, EscapeCase{"dots-blank", ".. /x"},
                    EscapeCase{"absolute", "/x"}, EscapeCase{"absolute-backslash", "\\x"},
                    EscapeCase{"unc", "//server/share/x"},
                    EscapeCase{"unc-backslash", "\\\\server\\share\\x"},
                    EscapeCase{"drive", "C:/x"}, EscapeCase{"drive-relative", "C:x"},
                    EscapeCase{"stream", "ok.txt:x"}, EscapeCase{"device", "CON"},
                    EscapeCase{"device-extension", "sub/nul.txt"}));

TEST(DamagedEntryTest, IsRemovedWhileTheOtherEntriesAreWritten) {
    TempDir dir;
    // bad_crc.txt: wrong CRC; broken.bin: inflating fails half way; short.txt:
    // the data end before the stored size (which minizip alone does not notice).
    EXPECT_TRUE(UnzipArchive(Fixture("bad_entries.zip").c_str(), dir.path().c_str(), false));
    EXPECT_EQ(ListTree(dir.path()),
              (std::vector<std::string>{"good_after.txt", "good_before.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "good_after.txt"), "after\n");
}

TEST(DamagedEntryTest, LeavesAnExistingFileAsItWas) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "broken.bin", "the old file"));
    // broken.bin already exists. Its failed replacement must leave the old bytes in place, not a
    // partial file.
    EXPECT_TRUE(UnzipArchive(Fixture("bad_entries.zip").c_str(), dir.path().c_str(), false));
    EXPECT_EQ(ReadFileBytes(dir / "broken.bin"), "the old file");
    EXPECT_EQ(ListTree(dir.path()),
              (std::vector<std::string>{"broken.bin", "good_after.txt", "good_before.txt"}));
}

// long_names.zip holds a 150-byte name, a name longer than 260 bytes, and short.txt.
constexpr size_t kLongNameSize = 150;
// 146 'n' plus ".txt" is exactly kLongNameSize bytes.
const std::string kLongName = std::string(146, 'n') + ".txt";

struct LengthCase {
    size_t pathSize;  // folder + "\" + the 150-byte name, without the NUL
    bool written;
};

std::ostream& operator<<(std::ostream& os, const LengthCase& c) {
    return os << c.pathSize << " bytes";
}

class EntryPathLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(EntryPathLengthTest, FitsIn260BytesWithItsNulOrIsRefused) {
    const LengthCase& c = GetParam();
    TempDir dir;
    // For pathSize 259: folderSize = 259 - 1 - 150 = 108, so target is padded with 'p' to 108
    // bytes. Then 108 + 1 + 150 = 259 bytes, and with the NUL they fill 260 exactly.
    size_t folderSize = c.pathSize - 1 - kLongNameSize;
    // The padding needs at least one 'p' after dir.path() and its separator. A deeper temporary
    // root fails the case here rather than building a wrong length.
    ASSERT_GT(folderSize, dir.path().size() + 1) << "temporary folder too deep for this case";
    std::string target = dir / std::string(folderSize - dir.path().size() - 1, 'p');
    ASSERT_EQ(target.size() + 1 + kLongName.size(), c.pathSize);

    EXPECT_TRUE(UnzipArchive(Fixture("long_names.zip").c_str(), target.c_str(), false));
    EXPECT_EQ(FileExists(target + "\\" + kLongName), c.written);
    EXPECT_EQ(ReadFileBytes(target + "\\short.txt"), "short\n");
    // The name over 260 bytes is never written, not even cut short.
    std::vector<std::string> expected = {"short.txt"};
    if (c.written) {
        expected.insert(expected.begin(), kLongName);
    }
    EXPECT_EQ(ListTree(target), expected);
}

// 258 and 259 fit with their NUL; 260 needs 261 bytes and is refused, as is 300.
INSTANTIATE_TEST_SUITE_P(Sizes, EntryPathLengthTest,
                         testing::Values(LengthCase{258, true}, LengthCase{259, true},
                                         LengthCase{260, false}, LengthCase{300, false}));

TEST(PathLengthTest, TargetFolderOver260BytesIsRefused) {
    TempDir dir;
    std::string target = dir / std::string(300, 'p');
    // The 300-byte folder name alone pushes target past 260, so the call fails and not even the
    // folder is made.
    EXPECT_FALSE(UnzipArchive(Fixture("tree.zip").c_str(), target.c_str(), false));
    EXPECT_TRUE(ListTree(dir.path()).empty());
}

TEST(PathLengthTest, ArchivePathOver260BytesIsRefused) {
    TempDir dir;
    std::string archive = dir / (std::string(300, 'z') + ".zip");
    // No archive exists at this path, so both calls are refused on the path alone. The Linux-only
    // test below makes such a path real.
    EXPECT_FALSE(UnzipArchive(archive.c_str(), dir.path().c_str(), false));
    CUnzipper unzipper;
    EXPECT_FALSE(unzipper.Open(archive.c_str()));
}

#ifndef _WIN32
// Linux takes long paths, so the archive can really be there.
TEST(PathLengthTest, ExistingArchiveOver260BytesIsRefused) {
    TempDir dir;
    std::string folder = dir / std::string(200, 'f');
    ASSERT_TRUE(platform::CreateDir(folder.c_str()));
    std::string archive = folder + "\\" + std::string(100, 'z') + ".zip";
    // The path under dir runs 200 + 1 + 104 bytes, so the archive really exists. Its refusal rests
    // on the length, not on a missing file.
    ASSERT_TRUE(platform::CopyFileOver(Fixture("tree.zip").c_str(), archive.c_str()));
    std::string target = dir / "out";
    EXPECT_FALSE(UnzipArchive(archive.c_str(), target.c_str(), false));
    // The target folder is never created.
    EXPECT_FALSE(testsupport::FolderExists(target));
}
#endif

}  // namespace
