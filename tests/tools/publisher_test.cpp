// Publishing whole releases: the version tree, its determinism, the switch
// from the old tree to the new one, and what a failed publish leaves.
#include "tools/publish/publisher.h"

#include "engine/list/code_list.h"
#include "engine/checks/file_checksum.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "publish_test_support.h"
#include "support/temp_dir.h"
#include "tools/publish/name_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using publishtest::DosTime;
using publishtest::ReleaseFileSpec;
using publishtest::ZipEntry;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// DOS times keep seconds in two-second steps, so both times use even seconds (30 and 6) and read
// back unchanged.
constexpr uint32_t kOldTime = DosTime(2019, 5, 4, 10, 20, 30);
constexpr uint32_t kNewTime = DosTime(2024, 1, 2, 3, 4, 6);

// Eleven folders d1 to d11 plus the file make twelve path levels.
std::string TwelveLevels() {
    std::string path;
    for (int level = 1; level <= 11; ++level) {
        path += "\\d" + std::to_string(level);
    }
    return path + "\\deep.txt";
}

// Nested folders, a blank in a name, GBK names with 0x5C second bytes, a
// read-only file, an empty file, twelve levels.
std::vector<ReleaseFileSpec> FirstRelease() {
    // Not in path order; tests that need order sort or reverse it themselves.
    return {
        {"\\readme.txt", "Larkspan Office\r\n", kOldTime, false},
        {"\\program\\a.dll", std::string("MZ\0\1\2", 5), kOldTime, false},
        {"\\program\\a b.dll", "with a blank", kOldTime, false},
        {"\\program\\locked.dat", "read only", kNewTime, true},
        {"\\program\\empty.ini", "", kOldTime, false},
        {"\\" BING "\\" JOU ".dll", "gbk", kOldTime, false},
        {TwelveLevels(), "deep", kOldTime, false},
    };
}

std::vector<ReleaseFileSpec> SecondRelease() {
    return {
        {"\\readme.txt", "Larkspan Office 2\r\n", kNewTime, false},
        {"\\program\\a.dll", "new code", kNewTime, false},
        {"\\share\\new.txt", "new file", kNewTime, false},
    };
}

std::string MakeRelease(const TempDir& dir, const std::string& name,
                        const std::vector<ReleaseFileSpec>& files) {
    std::string release = dir / name;
    platform::CreateDir(release.c_str());
    for (const auto& file : files) {
        publishtest::MakeReleaseFile(release, file);
    }
    return release;
}

// True when any path holds a byte that IsLeadByte accepts, that is a GBK name.
bool NeedsGbk(const std::vector<ReleaseFileSpec>& files) {
    return std::any_of(files.begin(), files.end(), [](const ReleaseFileSpec& f) {
        return std::any_of(f.path.begin(), f.path.end(), [](char c) {
            return platform::IsLeadByte(static_cast<unsigned char>(c));
        });
    });
}

std::string BaseName(const std::string& listPath) {
    return listPath.substr(platform::FindLastChar(listPath, '\\') + 1);
}

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FirstRelease always holds GBK names, so the whole suite is skipped where they cannot be
        // stored.
        if (NeedsGbk(FirstRelease()) && !publishtest::StoresGbkNames()) {
            GTEST_SKIP() << "this system cannot store GBK file names";
        }
        m_root = m_dir / "srv";
    }

    // Publishes into version "V" without signing; every publication here, even a refused one, must
    // report no warnings.
    bool Publish(const std::string& release, std::string* error = nullptr,
                 publish::PublishObserver* observer = nullptr) {
        publish::PublishResult result;
        std::string message;
        bool ok = publish::Publish(release, m_root, "V", &result, &message, observer);
        if (error) {
            *error = message;
        }
        EXPECT_TRUE(result.warnings.empty());
        return ok;
    }

    std::string Served(const std::string& relative) const {
        return ReadFileBytes(m_root + "\\V\\" + relative);
    }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(PublisherTest, WritesTheListAndAnArchivePerFile) {
    std::vector<ReleaseFileSpec> files = FirstRelease();
    std::string release = MakeRelease(m_dir, "rel", files);
    std::string error;
    ASSERT_TRUE(Publish(release, &error)) << error;

    // The list: CR LF lines, sorted by path, each read back as clients read it.
    std::vector<std::string> lines;
    ASSERT_TRUE(publishtest::SplitCrLfLines(Served("codelist.txt"), &lines));
    std::vector<ReleaseFileSpec> sorted = files;
    // Sorted by byte-wise std::string order, the order the list lines must follow.
    std::sort(sorted.begin(), sorted.end(),
              [](const ReleaseFileSpec& a, const ReleaseFileSpec& b) { return a.path < b.path; });
    ASSERT_EQ(lines.size(), sorted.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const ReleaseFileSpec& file = sorted[i];
        SCOPED_TRACE(publish::Printable(file.path));
        UpdateItem item = ParseUpdateItem(lines[i]);
        EXPECT_EQ(item.path, file.path);
        EXPECT_EQ(item.checksum,
                  platform::UpperLatin(GetFileMD5(publishtest::ReleasePath(release, file.path))));
        EXPECT_EQ(item.size, static_cast<int32_t>(file.content.size()));
        EXPECT_EQ(item.zz, 0);

        std::vector<ZipEntry> entries;
        // Every file is served as its own archive, at its list path plus ".zip".
        ASSERT_TRUE(publishtest::ReadZip(m_root + "\\V" + file.path + ".zip", &entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, BaseName(file.path));
        // The upper byte of "version made by" is the host system, which must be 0 (MS-DOS).
        EXPECT_EQ(entries[0].versionMadeBy >> 8, 0u);
        EXPECT_EQ(entries[0].dosTime, file.dosTime);
        // DOS attributes: 0x01 marks read-only, 0x20 the archive bit that other files carry.
        EXPECT_EQ(entries[0].externalAttributes, file.readOnly ? 0x01u : 0x20u);
        // The contents are compared as whole byte strings, including the NUL byte inside a.dll.
        EXPECT_TRUE(entries[0].content == file.content);
    }

    // The zipped list holds the same bytes, dated with the latest file.
    std::vector<ZipEntry> listEntries;
    ASSERT_TRUE(publishtest::ReadZip(m_root + "\\V\\codelist.txt.zip", &listEntries));
    ASSERT_EQ(listEntries.size(), 1u);
    EXPECT_EQ(listEntries[0].name, "codelist.txt");
    EXPECT_EQ(listEntries[0].content, Served("codelist.txt"));
    // kNewTime is the latest time in FirstRelease (locked.dat), so the list archive carries it.
    EXPECT_EQ(listEntries[0].dosTime, kNewTime);
    EXPECT_EQ(listEntries[0].externalAttributes, 0x20u);
}

// Publishing twice, and publishing a copy made in reverse order into another root, must all give
// identical trees.
TEST_F(PublisherTest, SameReleaseGivesTheSameBytes) {
    std::string release = MakeRelease(m_dir, "rel", FirstRelease());
    ASSERT_TRUE(Publish(release));
    auto first = publishtest::TreeBytes(m_root + "\\V");
    ASSERT_TRUE(Publish(release));
    auto second = publishtest::TreeBytes(m_root + "\\V");

    // Into another server root, from a copy of the release made in another order.
    std::vector<ReleaseFileSpec> reversed = FirstRelease();
    std::reverse(reversed.begin(), reversed.end());
    std::string copy = MakeRelease(m_dir, "copy", reversed);
    publish::PublishResult result;
    std::string error;
    ASSERT_TRUE(publish::Publish(copy, m_dir / "other", "V", &result, &error)) << error;
    auto third = publishtest::TreeBytes(m_dir / "other\\V");

    // Besides one archive per file, the tree holds codelist.txt and codelist.txt.zip.
    EXPECT_EQ(first.size(), FirstRelease().size() + 2);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == third);
}

// Looks at the server root between building the new tree and switching to it.
class SwitchObserver : public publish::PublishObserver {
public:
    explicit SwitchObserver(std::string versionPath) : m_versionPath(std::move(versionPath)) {}
    // Runs with the new tree's path before it is served, recording the list served at that moment
    // and the whole new tree.
    void BeforeSwitch(const std::string& treePath) override {
        servedBefore = ReadFileBytes(m_versionPath + "\\codelist.txt");
        newTree = publishtest::TreeBytes(treePath);
        called = true;
    }
    bool called = false;
    std::string servedBefore;
    std::map<std::string, std::string> newTree;

private:
    std::string m_versionPath;
};

TEST_F(PublisherTest, SwitchesOnlyToACompleteTreeAndRemovesTheOld) {
    std::string first = MakeRelease(m_dir, "rel1", FirstRelease());
    std::string second = MakeRelease(m_dir, "rel2", SecondRelease());
    ASSERT_TRUE(Publish(first));
    std::string firstList = Served("codelist.txt");

    SwitchObserver observer(m_root + "\\V");
    std::string error;
    ASSERT_TRUE(Publish(second, &error, &observer)) << error;
    ASSERT_TRUE(observer.called);
    // Before the switch the old list is still the one served.
    EXPECT_EQ(observer.servedBefore, firstList);
    // Everything that is served after the switch was there before it.
    EXPECT_TRUE(observer.newTree == publishtest::TreeBytes(m_root + "\\V"));
    EXPECT_EQ(observer.newTree.size(), SecondRelease().size() + 2);
    EXPECT_NE(Served("codelist.txt"), firstList);
    // empty.ini is only in the first release, so its archive must be gone after the switch.
    EXPECT_FALSE(testsupport::FileExists(m_root + "\\V\\program\\empty.ini.zip"));

    // POSIX keeps the tree served until now for one more publish: a request
    // may have followed the old link just before the switch.
    ASSERT_TRUE(Publish(first));
#ifdef _WIN32
    // ".V.made" records which folder the publisher put in place.
    std::set<std::string> expected = {"V", ".V.made"};
#else
    // Three publications have made .V.1, .V.2 and .V.3; .V.1 is removed, .V.2 stays as the tree
    // served before, and .V.3 is served through V.
    std::set<std::string> expected = {"V", ".V.2", ".V.3"};
#endif
    EXPECT_EQ(publishtest::FolderNames(m_root), expected);
    EXPECT_EQ(Served("codelist.txt"), firstList);
}

// The trees are the folders the publisher names ".V.1", ".V.2" and so on; a
// folder that merely resembles one is somebody else's and stays.
TEST_F(PublisherTest, LeavesFoldersThatOnlyResembleItsTrees) {
    // Zero, leading zeros, signs, blanks and suffixes give names the publisher does not use for
    // its trees.
    std::string release = MakeRelease(m_dir, "rel", FirstRelease());
    ASSERT_TRUE(platform::CreateDir(m_root.c_str()));
    const char* const lookalikes[] = {".V.0",  ".V.01", ".V.007", ".V.1x",
                                      ".V.-1", ".V.+3", ".V. 4"};
    for (const char* name : lookalikes) {
        ASSERT_TRUE(platform::CreateDir((m_root + "\\" + name).c_str())) << name;
    }
    // The second publish removes the trees no longer served.
    ASSERT_TRUE(Publish(release));
    // Removal of unserved trees happens on the second publication, so a lookalike mistaken for a
    // tree would be gone by now.
    ASSERT_TRUE(Publish(release));
    std::set<std::string> names = publishtest::FolderNames(m_root);
    for (const char* name : lookalikes) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

// Files added to an otherwise good release, and text the error must contain.
struct RefusedCase {
    const char* label;
    std::vector<ReleaseFileSpec> extra;
    const char* inMessage;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.label; }

std::vector<RefusedCase> RefusedCases() {
    // "\x" and "\x.zip\y" clash because the archive of "\x" is served as "x.zip", the name the
    // folder also takes; a top-level codelist.txt clashes with the served list.
    std::vector<RefusedCase> cases = {
        {"percent", {{"\\program\\50%.dll", "x", kOldTime, false}}, "50%.dll"},
        {"hash", {{"\\a#b.txt", "x", kOldTime, false}}, "a#b.txt"},
        {"leading_blank_folder", {{"\\ sub\\a.txt", "x", kOldTime, false}}, "\\ sub"},
        {"list_name_at_top", {{"\\codelist.txt", "x", kOldTime, false}}, "codelist.txt"},
        {"file_and_folder_share_a_server_name",
         {{"\\x", "x", kOldTime, false}, {"\\x.zip\\y", "y", kOldTime, false}},
         "x.zip"},
    };
#ifndef _WIN32
    // Names that Windows file systems cannot hold at all.
    std::vector<RefusedCase> posixOnly = {
        {"less_than", {{"\\a<b.txt", "x", kOldTime, false}}, "a<b.txt"},
        {"question_mark", {{"\\a?b.txt", "x", kOldTime, false}}, "a?b.txt"},
        {"control", {{"\\a\x01.txt", "x", kOldTime, false}}, "a\\x01.txt"},
        {"trailing_blank", {{"\\a.txt ", "x", kOldTime, false}}, "a.txt "},
        {"lead_byte_at_end", {{"\\bad\x81", "x", kOldTime, false}}, "bad\\x81"},
        {"lead_byte_before_blank", {{"\\bad\x81 x", "x", kOldTime, false}}, "bad\\x81 x"},
        {"letter_case_only", {{"\\README.TXT", "x", kOldTime, false}}, "README.TXT"},
        // Windows tests cannot make a path this long with the ANSI calls.
        {"path_too_long_for_clients",
         {{"\\" + std::string(120, 'n') + "\\" + std::string(120, 'n'), "x", kOldTime, false}},
         "nnnn"},
    };
    // On POSIX also: unprintable bytes appear escaped in the error, as "\x01" and "\x81"; a
    // trailing 0x81 lead byte has no second byte; README.TXT differs from readme.txt only in
    // letter case; the long path is 242 bytes.
    cases.insert(cases.end(), posixOnly.begin(), posixOnly.end());
#endif
    return cases;
}

class RefusedPublishTest : public PublisherTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

// A good release is published first; the same release plus the extra files must then be refused
// with the offending name in the error, leaving the served tree's bytes and the root's folder
// names unchanged.
TEST_P(RefusedPublishTest, LeavesTheServedTreeAlone) {
    std::string good = MakeRelease(m_dir, "good", FirstRelease());
    ASSERT_TRUE(Publish(good));
    auto served = publishtest::TreeBytes(m_root + "\\V");
    auto names = publishtest::FolderNames(m_root);

    std::vector<ReleaseFileSpec> files = FirstRelease();
    files.insert(files.end(), GetParam().extra.begin(), GetParam().extra.end());
    std::string bad = MakeRelease(m_dir, "bad", files);
    std::string error;
    EXPECT_FALSE(Publish(bad, &error));
    EXPECT_NE(error.find(GetParam().inMessage), std::string::npos) << error;
    EXPECT_TRUE(publishtest::TreeBytes(m_root + "\\V") == served);
    EXPECT_EQ(publishtest::FolderNames(m_root), names);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedPublishTest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) {
                             return std::string(param.param.label);
                         });

// A release file that cannot be read: publishing fails after part of the new
// tree is written.
class Unreadable {
public:
    // On Windows the file is opened with share mode 0, so no other open succeeds while the handle
    // is held.
    explicit Unreadable(const std::string& path) {
#ifdef _WIN32
        testsupport::WriteFileBytes(path, "held");
        m_handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
        // A link to nothing lists as a file and cannot be opened.
        m_ok = symlink("nowhere", platform::NativePath(path.c_str()).c_str()) == 0;
#endif
    }
    // Closing the handle releases the file for other opens.
    ~Unreadable() {
#ifdef _WIN32
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
#endif
    }
    // Not copyable, so the handle is never closed twice.
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;
    bool ok() const {
#ifdef _WIN32
        return m_handle != INVALID_HANDLE_VALUE;
#else
        return m_ok;
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    bool m_ok = false;
#endif
};

// The failure comes after some archives of the new tree are written, yet the served tree and the
// root's folder names must stay exactly as before.
TEST_F(PublisherTest, UnreadableFileLeavesTheServedTreeAndNoHalfTree) {
    std::string good = MakeRelease(m_dir, "good", FirstRelease());
    ASSERT_TRUE(Publish(good));
    auto served = publishtest::TreeBytes(m_root + "\\V");
    auto names = publishtest::FolderNames(m_root);

    std::string bad = MakeRelease(m_dir, "bad", FirstRelease());
    // Sorts after most files, so archives have been written when it fails.
    Unreadable unreadable(bad + "\\zz.dll");
    ASSERT_TRUE(unreadable.ok());
    std::string error;
    EXPECT_FALSE(Publish(bad, &error));
    EXPECT_NE(error.find("zz.dll"), std::string::npos) << error;
    EXPECT_TRUE(publishtest::TreeBytes(m_root + "\\V") == served);
    EXPECT_EQ(publishtest::FolderNames(m_root), names);
}

// A V that is a real folder the publisher did not make must be refused, leaving the folder, its
// list and the root as they were.
TEST_F(PublisherTest, HandMadeVersionFolderIsNeverMoved) {
    std::string old = m_root + "\\V";
    platform::CreateDir(m_root.c_str());
    platform::CreateDir(old.c_str());
    testsupport::WriteFileBytes(old + "\\codelist.txt", "hand made");
    std::string release = MakeRelease(m_dir, "rel", SecondRelease());
    std::string error;
    EXPECT_FALSE(Publish(release, &error));
    EXPECT_NE(error.find("not made by lks-publish"), std::string::npos) << error;
    EXPECT_EQ(Served("codelist.txt"), "hand made");
    EXPECT_TRUE(platform::GetAttributes(old.c_str()).directory);
    EXPECT_EQ(publishtest::FolderNames(m_root), std::set<std::string>{"V"});
}

// ".V" has the form of the publisher's own tree folders; it is refused before the server root is
// even created.
TEST_F(PublisherTest, RefusesABadVersionNameBeforeWriting) {
    std::string good = MakeRelease(m_dir, "good", FirstRelease());
    publish::PublishResult result;
    std::string error;
    EXPECT_FALSE(publish::Publish(good, m_root, ".V", &result, &error));
    EXPECT_NE(error.find(".V"), std::string::npos) << error;
    EXPECT_FALSE(testsupport::FolderExists(m_root));
}

#ifndef _WIN32
// A second thread reads the served list in a loop while ten publications alternate between two
// releases; each read must equal one of the two complete lists.
TEST_F(PublisherTest, ReadersAlwaysFindOneWholeList) {
    std::string first = MakeRelease(m_dir, "rel1", FirstRelease());
    std::string second = MakeRelease(m_dir, "rel2", SecondRelease());
    ASSERT_TRUE(Publish(first));
    std::string firstList = Served("codelist.txt");
    ASSERT_TRUE(Publish(second));
    std::string secondList = Served("codelist.txt");

    // A reader reads the served list again and again while releases alternate.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string list = Served("codelist.txt");
            if (list != firstList && list != secondList) {
                ++bad;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 10; ++i) {
        // Even rounds publish the first release; round 9 is odd, so the second release is served
        // at the end.
        EXPECT_TRUE(Publish(i % 2 == 0 ? first : second));
    }
    done = true;
    reader.join();
    // The read count shows how many reads the check covered.
    EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(Served("codelist.txt"), secondList);
}

#endif

}  // namespace
