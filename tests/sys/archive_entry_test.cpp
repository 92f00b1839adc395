// Reading an item's archive for its one file: UnpackArchiveEntry writes that
// entry and nothing else, ReadArchiveEntry accepts an archive that holds it
// alone. The archives (one-<case>.zip) are shaped as a hostile server could
// shape them around "a.dll".
#include "sys/archive_entry.h"
#include "sys/staging_path.h"
#include "sys/unzipper.h"

#include "platform/folder.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using ziptest::Fixture;
using ziptest::ListTree;

namespace {

// One archive fixture, with the result UnpackArchiveEntry must give for "a.dll" and whether
// ReadArchiveEntry accepts it.
struct OneEntryCase {
    const char* archive;  // one-<archive>.zip
    EntryUnpack unpacked;
    bool soleEntry;  // what ReadArchiveEntry says of it
};

std::ostream& operator<<(std::ostream& os, const OneEntryCase& c) { return os << c.archive; }

class OneEntryTest : public testing::TestWithParam<OneEntryCase> {};

TEST_P(OneEntryTest, OnlyTheNamedEntryIsEverWritten) {
    const OneEntryCase& c = GetParam();
    TempDir dir;
    // b.dll stands for a file checked earlier. Unpacking a.dll must leave it untouched, even from
    // one-extra.zip, which holds a b.dll entry of its own.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "b.dll", "checked earlier\n"));
    std::string archive = Fixture(std::string("one-") + c.archive + ".zip");
    EXPECT_EQ(UnpackArchiveEntry(archive.c_str(), "a.dll", (dir / "a.dll").c_str()), c.unpacked);
    std::vector<std::string> expected{"b.dll"};
    if (c.unpacked == EntryUnpack::Written) {
        // a.dll is inserted in front so the list reads a.dll, b.dll in ListTree's order. The
        // empty-file case has no bytes, so its first four are empty; every other written case
        // starts with "a v2".
        expected.insert(expected.begin(), "a.dll");
        EXPECT_EQ(ReadFileBytes(dir / "a.dll").substr(0, 4),
                  c.archive == std::string("empty-file") ? "" : "a v2");
    }
    // No other entry, no staging file, and the file checked earlier as it was.
    EXPECT_EQ(ListTree(dir.path()), expected);
    EXPECT_EQ(ReadFileBytes(dir / "b.dll"), "checked earlier\n");
}

TEST_P(OneEntryTest, AMirrorKeepsOnlyAnArchiveOfTheFileAlone) {
    const OneEntryCase& c = GetParam();
    std::string archive = Fixture(std::string("one-") + c.archive + ".zip");
    std::string seen;
    // Only the return value is checked; the callback gathers each chunk into seen and returns
    // true.
    bool read = ReadArchiveEntry(
        archive.c_str(), "a.dll",
        [&](const void* data, size_t size) {
            seen.append(static_cast<const char*>(data), size);
            return true;
        },
        nullptr);
    EXPECT_EQ(read, c.soleEntry);
}

// Only "sole" and "empty-file" are accepted by ReadArchiveEntry. "extra" and "extra-first" still
// let UnpackArchiveEntry write a.dll, both repeated cases give Repeated, "case-only", "elsewhere"
// and "folder" give Missing, and the damaged archive gives Failed.
INSTANTIATE_TEST_SUITE_P(Archives, OneEntryTest,
                         testing::Values(OneEntryCase{"sole", EntryUnpack::Written, true},
                                         OneEntryCase{"empty-file", EntryUnpack::Written, true},
                                         OneEntryCase{"extra", EntryUnpack::Written, false},
                                         OneEntryCase{"extra-first", EntryUnpack::Written, false},
                                         OneEntryCase{"repeated", EntryUnpack::Repeated, false},
                                         OneEntryCase{"case-repeated", EntryUnpack::Repeated,
                                                      false},
                                         OneEntryCase{"case-only", EntryUnpack::Missing, false},
                                         OneEntryCase{"elsewhere", EntryUnpack::Missing, false},
                                         OneEntryCase{"folder", EntryUnpack::Missing, false},
                                         OneEntryCase{"damaged", EntryUnpack::Failed, false}));

TEST(OneEntryUnpackTest, AnArchiveWithoutEntriesOrNoArchiveIsUnreadable) {
    TempDir dir;
    // An archive with no entries, bytes that are not a zip, and a path with no file all give
    // Unreadable. The folder stays empty, so not even a staging file is left.
    for (const char* name : {"empty.zip", "not_a_zip.zip", "no-such.zip"}) {
        EXPECT_EQ(UnpackArchiveEntry(Fixture(name).c_str(), "a.dll", (dir / "a.dll").c_str()),
                  EntryUnpack::Unreadable)
            << name;
    }
    EXPECT_TRUE(ListTree(dir.path()).empty());
}

TEST(OneEntryUnpackTest, TheFileTakesItsNameOnlyWhenWholeAndAccepted) {
    TempDir dir;
    std::string target = dir / "a.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "a v1\n"));
    bool sawStaging = false;
    UnzipOptions options;
    // While the data arrives, the old file is still the one under the name.
    options.sink = [&](const UnzipFileInfo&, const void*, size_t) {
        EXPECT_EQ(ReadFileBytes(target), "a v1\n");
        // Records whether the staging file at StagingPathFor(target) exists while the data is
        // being written.
        sawStaging = FileExists(StagingPathFor(target));
    };
    // Refusing the entry after its data arrived must give Failed, keep "a v1", and leave no
    // staging file behind.
    options.accept = [](const UnzipFileInfo&) { return false; };
    EXPECT_EQ(UnpackArchiveEntry(Fixture("one-sole.zip").c_str(), "a.dll", target.c_str(), options),
              EntryUnpack::Failed);
    EXPECT_TRUE(sawStaging);
    EXPECT_EQ(ReadFileBytes(target), "a v1\n");
    EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"a.dll"}));

    options.accept = [&](const UnzipFileInfo& entry) {
        EXPECT_EQ(ReadFileBytes(target), "a v1\n");
        // The accept hook also sees the old content still in place, and accepts only the 5-byte "a
        // v2\n".
        return entry.dwUncompressedSize == 5;
    };
    EXPECT_EQ(UnpackArchiveEntry(Fixture("one-sole.zip").c_str(), "a.dll", target.c_str(), options),
              EntryUnpack::Written);
    EXPECT_EQ(ReadFileBytes(target), "a v2\n");
    // The written file takes the entry's stored DOS time.
    EXPECT_EQ(platform::GetFileDosTime(target.c_str()), ziptest::DosDateTime(2020, 1, 2, 3, 4, 6));
    EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"a.dll"}));
}

// The updater keeps the file it unpacked open for its install and its
// removal: the handle reads the whole file, which stands under its own name,
// and deleting through it empties the folder. A refused file is neither kept
// nor left.
TEST(OneEntryUnpackTest, AKeptFileIsReadAndRemovedThroughItsHandle) {
    TempDir dir;
    platform::Folder folder;
    platform::File archive, kept;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));
    ASSERT_TRUE(archive.Open(Fixture("one-sole.zip").c_str(), platform::File::Mode::ReadDenyWrite));
    UnzipOptions options;
    // With keep set, the handle of the unpacked file stays open in kept after the call.
    options.keep = &kept;
    ASSERT_EQ(UnpackArchiveEntry(archive, "a.dll", folder, "a.dll", options), EntryUnpack::Written);
    ASSERT_TRUE(kept.IsOpen());
    EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"a.dll"}));
    char back[16] = {};
    // The handle is rewound so the read starts at byte 0, whatever position the unpack left.
    // Sixteen bytes are asked for, but only the 5 of "a v2\n" come back.
    ASSERT_TRUE(kept.Seek(0, SEEK_SET));
    EXPECT_EQ(kept.Read(back, sizeof back), 5);
    EXPECT_EQ(std::string(back, 5), "a v2\n");
    // Deleting through the held handle removes the only entry, leaving the folder empty.
    EXPECT_TRUE(folder.RemoveOpenFile(kept, "a.dll"));
    EXPECT_TRUE(ListTree(dir.path()).empty());

    options.accept = [](const UnzipFileInfo&) { return false; };
    // The archive handle is rewound so the second unpack reads it from the start, like the first.
    ASSERT_TRUE(archive.Seek(0, SEEK_SET));
    EXPECT_EQ(UnpackArchiveEntry(archive, "a.dll", folder, "a.dll", options), EntryUnpack::Failed);
    // A refused file leaves kept closed and nothing in the folder.
    EXPECT_FALSE(kept.IsOpen());
    EXPECT_TRUE(ListTree(dir.path()).empty());
}

TEST(OneEntryUnpackTest, AStagingFileLeftByAKilledRunIsReplaced) {
    TempDir dir;
    std::string target = dir / "a.dll";
    // A half-written staging file, as a killed run would leave. The unpack must overwrite it and
    // leave only a.dll.
    ASSERT_TRUE(testsupport::WriteFileBytes(StagingPathFor(target), "half of a v"));
    EXPECT_EQ(UnpackArchiveEntry(Fixture("one-sole.zip").c_str(), "a.dll", target.c_str()),
              EntryUnpack::Written);
    EXPECT_EQ(ReadFileBytes(target), "a v2\n");
    EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"a.dll"}));
}

TEST(OneEntryUnpackTest, TheSizeLimitAppliesToTheEntry) {
    TempDir dir;
    UnzipOptions options;
    // a.dll is 5 bytes, so a limit of 4 refuses it while 5 passes. The limit is inclusive and
    // counts only the named entry, not the other entry in one-extra.zip.
    options.sizeLimit = 4;
    EXPECT_EQ(UnpackArchiveEntry(Fixture("one-extra.zip").c_str(), "a.dll", (dir / "a.dll").c_str(),
                                 options),
              EntryUnpack::Failed);
    options.sizeLimit = 5;  // b.dll's bytes do not count
    EXPECT_EQ(UnpackArchiveEntry(Fixture("one-extra.zip").c_str(), "a.dll", (dir / "a.dll").c_str(),
                                 options),
              EntryUnpack::Written);
}

}  // namespace
