#include "engine/file_install.h"
#include "sys/staging_path.h"

#include "engine/checks/md5.h"
#include "engine/workspace.h"
#include "platform/codepage.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "support/unix_link_win32.h"
#else
#include "support/scoped_umask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testsupport::FileExists;
using testsupport::FolderExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Everything in a tree below `path`, folders with a trailing "\", links as
// themselves ("name@"), never followed.
std::vector<std::string> Tree(const std::string& path, const std::string& prefix = "") {
    std::vector<platform::DirEntry> entries;
    platform::ListDir(path.c_str(), &entries);
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries) {
        std::string name = prefix + entry.name;
        if (entry.link) {
            names.push_back(name + "@");
        } else if (entry.directory) {
            names.push_back(name + "\\");
            std::vector<std::string> below = Tree(path + "\\" + entry.name, name + "\\");
            names.insert(names.end(), below.begin(), below.end());
        } else {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An installation ("inst") held open as the updater holds it, with a folder
// beside it ("outside", holding keep.txt) that planted links point at and
// that must come through untouched.
class Installation {
public:
    Installation() {
        EXPECT_TRUE(platform::CreateDir(path.c_str()));
        EXPECT_TRUE(platform::CreateDir(outside.c_str()));
        EXPECT_TRUE(WriteFileBytes(outside + "\\keep.txt", "keep"));
        EXPECT_TRUE(root.Open(path.c_str()));
    }
    ~Installation() {
        root.Close();
#ifdef _WIN32
        // Wine deletes a Unix link's target where the link was asked for.
        for (const auto& link : m_links) {
            testsupport::RemoveUnixLink(link.first, link.second);
        }
#endif
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Makes `name` in the folder `folder` a symbolic link to `target`;
    // false (with `why`) where links cannot be made.
    bool Link(const std::string& target, const std::string& folder, const std::string& name,
              std::string* why) {
#ifdef _WIN32
        if (!testsupport::MakeUnixLink(target, folder, name, why)) {
            return false;
        }
        m_links.emplace_back(folder, name);
        return true;
#else
        std::string link = folder + "\\" + name;
        if (symlink(platform::NativePath(target.c_str()).c_str(),
                    platform::NativePath(link.c_str()).c_str()) != 0) {
            *why = "no link at " + link;
            return false;
        }
        return true;
#endif
    }

    bool OutsideUntouched() const {
        return Tree(outside) == std::vector<std::string>{"keep.txt"} &&
               ReadFileBytes(outside + "\\keep.txt") == "keep";
    }

    TempDir dir;
    std::string path = dir / "inst";
    std::string outside = dir / "outside";
    platform::Folder root;

private:
    std::vector<std::pair<std::string, std::string>> m_links;
};

// Installs the file at `source` (opened as the worker opens it) as `item`.
bool InstallFrom(const std::string& source, const platform::Folder& root, const std::string& item,
                 const StagedFileCheck& check = StagedFileCheck()) {
    platform::File file;
    return file.Open(source.c_str(), platform::File::Mode::ReadDenyWrite) &&
           InstallFile(file, root, item, check);
}

// Stages the file at `source` as `item` in `batch`.
bool StageFrom(const std::string& source, CInstallBatch& batch, const std::string& item) {
    platform::File file;
    return file.Open(source.c_str(), platform::File::Mode::ReadDenyWrite) &&
           batch.Stage(file, item);
}

// What is left of `file` from where it stands.
std::string ReadRest(platform::File& file) {
    std::string bytes;
    char block[4096];
    long got;
    while ((got = file.Read(block, sizeof block)) > 0) {
        bytes.append(block, static_cast<size_t>(got));
    }
    return got < 0 ? "<read error>" : bytes;
}

TEST(FileInstallTest, ReplacesTheTargetWholeAndMakesTheFoldersOnTheWay) {
    Installation inst;
    ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new content"));
    std::string target = inst.path + "\\sub\\deeper\\a.dll";
    ASSERT_TRUE(InstallFrom(inst.dir / "new.dll", inst.root, "\\sub\\deeper\\a.dll"));
    EXPECT_EQ(ReadFileBytes(target), "new content");
    EXPECT_EQ(Tree(inst.path),
              (std::vector<std::string>{"sub\\", "sub\\deeper\\", "sub\\deeper\\a.dll"}));

    ASSERT_TRUE(WriteFileBytes(inst.dir / "newer.dll", "newer"));
    ASSERT_TRUE(InstallFrom(inst.dir / "newer.dll", inst.root, "/sub/deeper/a.dll"));
    EXPECT_EQ(ReadFileBytes(target), "newer");
    EXPECT_FALSE(FileExists(StagingPathFor(target)));
}

TEST(FileInstallTest, ItemPathsNameLevelsBelowTheInstallationOnly) {
    struct Case {
        const char* item;
        const char* installedAs;  // below the installation; nullptr: refused
    };
    const Case cases[] = {
        {"\\program\\a.dll", "program\\a.dll"},
        {"/program/a.dll", "program\\a.dll"},
        {"\\program\\sub/a.dll", "program\\sub\\a.dll"},
        // The list's own rule: a path begins with a separator and has no
        // empty level.
        {"program\\sub/a.dll", nullptr},
        {"\\\\program\\\\a.dll", nullptr},
        // A GBK character whose second byte is "\" is one level, not two.
        {"\\\x81\x5C\\a.dll", "\x81\x5C\\a.dll"},
        {"\\program\\..\\a.dll", nullptr},
        {"\\..\\a.dll", nullptr},
        {"\\program\\.\\a.dll", nullptr},
        {"\\program\\", nullptr},
        {"\\", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Installation inst;
        ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
        EXPECT_EQ(InstallFrom(inst.dir / "new.dll", inst.root, c.item), c.installedAs != nullptr);
        if (c.installedAs) {
            EXPECT_EQ(ReadFileBytes(inst.path + "\\" + c.installedAs), "new");
        } else {
            // Refused before anything was made, above the installation too.
            EXPECT_TRUE(Tree(inst.path).empty());
            EXPECT_EQ(
                Tree(inst.dir.path()),
                (std::vector<std::string>{"inst\\", "new.dll", "outside\\", "outside\\keep.txt"}));
        }
    }
}

// A folder of the installation that users may write ("data") lets one of
// them put a link where a folder of the release goes.
TEST(FileInstallTest, ALinkAtAFolderLevelFailsTheFileAndNothingOutsideChanges) {
    struct Case {
        const char* name;
        const char* linkIn;  // the folder below the installation holding the link
        const char* link;
        const char* pointsTo;  // below "outside"; "" for "outside" itself
        const char* item;
    };
    const Case cases[] = {
        {"the first level", "", "data", "", "\\data\\a.dll"},
        {"the first of several", "", "data", "", "\\data\\plugins\\deeper\\a.dll"},
        {"the file's own folder", "data", "plugins", "", "\\data\\plugins\\a.dll"},
        {"a level further up", "data", "plugins", "", "\\data\\plugins\\sub\\a.dll"},
#ifndef _WIN32
        // (Wine shows a Unix link only through its target: one to nothing is not there.)
        {"to a folder not there yet", "data", "plugins", "new", "\\data\\plugins\\a.dll"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
        std::string folder = inst.path;
        if (*c.linkIn) {
            folder += std::string("\\") + c.linkIn;
            ASSERT_TRUE(platform::CreateDir(folder.c_str()));
        }
        std::string target = *c.pointsTo ? inst.outside + "\\" + c.pointsTo : inst.outside;
        std::string why;
        if (!inst.Link(target, folder, c.link, &why)) {
            GTEST_SKIP() << why;
        }
        EXPECT_FALSE(InstallFrom(inst.dir / "new.dll", inst.root, c.item));
        EXPECT_TRUE(inst.OutsideUntouched()) << testing::PrintToString(Tree(inst.outside));
    }
}

TEST(FileInstallTest, ALinkInTheTargetsPlaceIsReplacedNeverWrittenThrough) {
    Installation inst;
    ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
    std::string why;
    if (!inst.Link(inst.outside + "\\keep.txt", inst.path, "a.dll", &why)) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(InstallFrom(inst.dir / "new.dll", inst.root, "\\a.dll"));
    EXPECT_FALSE(platform::GetAttributes((inst.path + "\\a.dll").c_str()).link);
    EXPECT_EQ(ReadFileBytes(inst.path + "\\a.dll"), "new");
    EXPECT_TRUE(inst.OutsideUntouched());
}

// A batch trusts the folders it holds by their handles until it is
// committed; a level walked again after that is judged again.
TEST(FileInstallTest, ALevelWalkedAgainIsJudgedAgain) {
    Installation inst;
    ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
    InstallFolders folders;
    {
        CInstallBatch batch(inst.root, folders);
        ASSERT_TRUE(StageFrom(inst.dir / "new.dll", batch, "\\data\\plugins\\a.dll"));
        ASSERT_TRUE(StageFrom(inst.dir / "new.dll", batch, "\\data\\other\\c.dll"));
        ASSERT_TRUE(batch.Commit());
    }
    EXPECT_EQ(folders.Count(), 0u);

    // "plugins" is no longer held: a user who may write "data" swaps it for a link.
    ASSERT_TRUE(platform::MoveReplace((inst.path + "\\data\\plugins").c_str(),
                                      (inst.path + "\\data\\moved").c_str()));
    std::string why;
    if (!inst.Link(inst.outside, inst.path + "\\data", "plugins", &why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_FALSE(InstallFrom(inst.dir / "new.dll", inst.root, "\\data\\plugins\\d.dll"));
    EXPECT_TRUE(inst.OutsideUntouched());
    // The rest of the tree still takes files.
    EXPECT_TRUE(InstallFrom(inst.dir / "new.dll", inst.root, "\\data\\other\\e.dll"));
    EXPECT_EQ(ReadFileBytes(inst.path + "\\data\\other\\e.dll"), "new");
}

TEST(FileInstallTest, ReadOnlyTargetIsReplacedAndTheNewAttributesKept) {
    Installation inst;
    std::string target = inst.path + "\\a.dll";
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    ASSERT_TRUE(platform::SetDosAttributes(target.c_str(), platform::kAttrReadOnly));
    ASSERT_TRUE(WriteFileBytes(inst.dir / "src.dll", "new"));
    ASSERT_TRUE(
        platform::SetDosAttributes((inst.dir / "src.dll").c_str(), platform::kAttrReadOnly));
    ASSERT_TRUE(InstallFrom(inst.dir / "src.dll", inst.root, "\\a.dll"));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_TRUE(platform::GetAttributes(target.c_str()).readOnly);
}

TEST(FileInstallTest, ASourceThatCannotBeReadLeavesTheTargetAlone) {
    Installation inst;
    std::string target = inst.path + "\\a.dll";
    ASSERT_TRUE(WriteFileBytes(target, "installed"));
    platform::File writeOnly;
    ASSERT_TRUE(
        writeOnly.Open((inst.dir / "fetched.dll").c_str(), platform::File::Mode::CreateAlways));
    EXPECT_FALSE(InstallFile(writeOnly, inst.root, "\\a.dll"));
    EXPECT_EQ(ReadFileBytes(target), "installed");
    EXPECT_EQ(Tree(inst.path), std::vector<std::string>{"a.dll"});
}

UpdateItem ItemWithMd5(const std::string& path, const std::string& content) {
    CMD5 md5;
    md5.Update(content.data(), content.size());
    UpdateItem item;
    item.path = path;
    item.checksum = platform::UpperLatin(DigestToHex(md5.Final()));
    return item;
}

TEST(FileInstallTest, StagedBytesAreCheckedBeforeTheRename) {
    Installation inst;
    std::string target = inst.path + "\\a.dll";
    ASSERT_TRUE(WriteFileBytes(target, "installed"));
    ASSERT_TRUE(WriteFileBytes(inst.dir / "fetched.dll", "swapped by someone"));
    UpdateItem item = ItemWithMd5("\\a.dll", "what the list names");
    std::vector<std::string> staged;
    StagedFileCheck check = [&](platform::File& file, CItemDigest& copied) {
        staged.push_back(ReadRest(file));
        return DigestMatchesItem(copied, item);
    };
    EXPECT_FALSE(InstallFrom(inst.dir / "fetched.dll", inst.root, "\\a.dll", check));
    EXPECT_EQ(ReadFileBytes(target), "installed");
    EXPECT_EQ(Tree(inst.path), std::vector<std::string>{"a.dll"}) << "no staging file left";

    ASSERT_TRUE(WriteFileBytes(inst.dir / "fetched.dll", "what the list names"));
    EXPECT_TRUE(InstallFrom(inst.dir / "fetched.dll", inst.root, "\\a.dll", check));
    EXPECT_EQ(ReadFileBytes(target), "what the list names");
    // The check reads the staged file itself, from its start.
    EXPECT_EQ(staged, (std::vector<std::string>{"swapped by someone", "what the list names"}));
}

TEST(FileInstallTest, BytesHeldInMemoryAreInstalledAsAFile) {
    for (const std::string bytes : {"\\a.dll|\xB0\xA1\r\n", ""}) {
        SCOPED_TRACE(bytes);
        Installation inst;
        std::string target = inst.path + "\\codelist.txt";
        ASSERT_TRUE(WriteFileBytes(target, "the list before"));
        ASSERT_TRUE(platform::SetDosAttributes(target.c_str(), platform::kAttrReadOnly));
        std::string staged, md5;
        StagedFileCheck check = [&](platform::File& file, CItemDigest& copied) {
            staged = ReadRest(file);
            md5 = copied.FinalMd5();
            return true;
        };
        ASSERT_TRUE(InstallFile(std::string_view(bytes), inst.root, "\\codelist.txt", check));
        EXPECT_EQ(ReadFileBytes(target), bytes);
        EXPECT_FALSE(platform::GetAttributes(target.c_str()).readOnly);
        EXPECT_EQ(staged, bytes);
        EXPECT_EQ(md5, ItemWithMd5("", bytes).checksum);
        EXPECT_EQ(Tree(inst.path), std::vector<std::string>{"codelist.txt"});
    }
}

TEST(FileInstallTest, AStagingFileLeftByAnEarlierRunIsReplaced) {
    Installation inst;
    std::string target = inst.path + "\\a.dll";
    std::string staging = StagingPathFor(target);
    ASSERT_TRUE(WriteFileBytes(staging, "half of an old run"));
    ASSERT_TRUE(platform::SetDosAttributes(staging.c_str(), platform::kAttrReadOnly));
    ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
    ASSERT_TRUE(InstallFrom(inst.dir / "new.dll", inst.root, "\\a.dll"));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(Tree(inst.path), std::vector<std::string>{"a.dll"});
}

#ifndef _WIN32

using testsupport::ScopedUmask;

// Permission bits in octal, as "0644".
std::string Octal(int bits) {
    char text[16];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits));
    return text;
}

// The permission bits at `path` in octal, a link described as itself.
std::string PermissionsAt(const std::string& path) {
    struct stat st {};
    if (lstat(platform::NativePath(path.c_str()).c_str(), &st) != 0) {
        return "nothing there";
    }
    return Octal(static_cast<int>(st.st_mode & 07777));
}

bool SetPermissions(const std::string& path, mode_t mode) {
    return chmod(platform::NativePath(path.c_str()).c_str(), mode) == 0;
}

TEST(FileInstallTest, PermissionBitsComeFromTheTargetNeverFromTheUmask) {
    constexpr int kNone = -1;  // no target: a new file
    struct Case {
        const char* name;
        int target;           // the replaced file's bits
        bool sourceReadOnly;  // the source's read-only attribute
        int expected;
    };
    const Case cases[] = {
        {"program", 0750, false, 0750},
        {"settings", 0600, false, 0600},
        {"everyone's to write", 0666, false, 0644},
        {"group's to write", 0775, false, 0755},
        {"new file", kNone, false, 0644},
        {"read-only source, new file", kNone, true, 0444},
        {"read-only source over a program", 0750, true, 0550},
        {"read-only target, writable source", 0444, false, 0644},
    };
    for (mode_t mask : {mode_t{0}, mode_t{022}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", umask " + Octal(static_cast<int>(mask)));
            Installation inst;
            std::string source = inst.dir / "fetched";
            std::string target = inst.path + "\\file";
            ASSERT_TRUE(WriteFileBytes(source, "new"));
            // The source's own bits play no part, only its read-only attribute.
            ASSERT_TRUE(SetPermissions(source, c.sourceReadOnly ? 0555 : 0777));
            if (c.target != kNone) {
                ASSERT_TRUE(WriteFileBytes(target, "old"));
                ASSERT_TRUE(SetPermissions(target, static_cast<mode_t>(c.target)));
            }
            bool installed;
            {
                ScopedUmask scoped(mask);
                installed = InstallFrom(source, inst.root, "\\file");
            }
            ASSERT_TRUE(installed);
            EXPECT_EQ(ReadFileBytes(target), "new");
            EXPECT_EQ(PermissionsAt(target), Octal(c.expected));
        }
    }
}

TEST(FileInstallTest, ALinkInTheTargetsPlaceLendsItNoPermissions) {
    Installation inst;
    ASSERT_TRUE(SetPermissions(inst.outside + "\\keep.txt", 0700));
    ASSERT_TRUE(WriteFileBytes(inst.dir / "fetched", "new"));
    std::string why;
    ASSERT_TRUE(inst.Link(inst.outside + "\\keep.txt", inst.path, "program", &why)) << why;
    bool installed;
    {
        ScopedUmask scoped(0);
        installed = InstallFrom(inst.dir / "fetched", inst.root, "\\program");
    }
    ASSERT_TRUE(installed);
    EXPECT_EQ(PermissionsAt(inst.path + "\\program"), "0644") << "as a new file";
    EXPECT_TRUE(inst.OutsideUntouched());
    EXPECT_EQ(PermissionsAt(inst.outside + "\\keep.txt"), "0700");
}

TEST(FileInstallTest, FoldersMadeForAFileAreEveryonesToReadWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE("umask " + Octal(static_cast<int>(mask)));
        Installation inst;
        ASSERT_TRUE(WriteFileBytes(inst.dir / "fetched", "new"));
        // A folder already there keeps its own bits.
        ASSERT_TRUE(platform::CreateDir((inst.path + "\\own").c_str()));
        ASSERT_TRUE(SetPermissions(inst.path + "\\own", 0700));
        bool installed;
        {
            ScopedUmask scoped(mask);
            installed = InstallFrom(inst.dir / "fetched", inst.root, "\\own\\sub\\deeper\\file");
        }
        ASSERT_TRUE(installed);
        EXPECT_EQ(PermissionsAt(inst.path + "\\own"), "0700");
        EXPECT_EQ(PermissionsAt(inst.path + "\\own\\sub"), "0755");
        EXPECT_EQ(PermissionsAt(inst.path + "\\own\\sub\\deeper"), "0755");
    }
}

// POSIX lets a user who may write "data" rename a folder a batch holds: its
// files go on into it, wherever it went, never through the link left in its
// place. (A folder can be moved only where its mover may write.)
TEST(FileInstallTest, AHeldFolderMovedAwayTakesTheNextFileNotTheLinkInItsPlace) {
    Installation inst;
    ASSERT_TRUE(WriteFileBytes(inst.dir / "new.dll", "new"));
    InstallFolders folders;
    std::string moved = inst.dir / "moved";
    {
        CInstallBatch batch(inst.root, folders);
        ASSERT_TRUE(StageFrom(inst.dir / "new.dll", batch, "\\data\\plugins\\a.dll"));
        ASSERT_TRUE(platform::MoveReplace((inst.path + "\\data\\plugins").c_str(), moved.c_str()));
        std::string why;
        ASSERT_TRUE(inst.Link(inst.outside, inst.path + "\\data", "plugins", &why)) << why;
        ASSERT_TRUE(StageFrom(inst.dir / "new.dll", batch, "\\data\\plugins\\b.dll"));
        ASSERT_TRUE(batch.Commit());
    }
    EXPECT_EQ(Tree(moved), (std::vector<std::string>{"a.dll", "b.dll"}));
    EXPECT_TRUE(inst.OutsideUntouched());

    // Removed while staged: the commit fails and leaves nothing; the next
    // walk makes the folder again.
    ASSERT_TRUE(platform::RemoveFile((inst.path + "\\data\\plugins").c_str()));
    {
        CInstallBatch batch(inst.root, folders);
        ASSERT_TRUE(StageFrom(inst.dir / "new.dll", batch, "\\data\\plugins\\c.dll"));
        ASSERT_TRUE(testsupport::RemoveTree(inst.path + "\\data\\plugins"));
        std::vector<bool> renamed;
        EXPECT_FALSE(batch.Commit(&renamed));
        EXPECT_EQ(renamed, std::vector<bool>{false});
    }
    EXPECT_FALSE(FolderExists(inst.path + "\\data\\plugins"));
    EXPECT_TRUE(InstallFrom(inst.dir / "new.dll", inst.root, "\\data\\plugins\\c.dll"));
    EXPECT_EQ(Tree(inst.path + "\\data\\plugins"), std::vector<std::string>{"c.dll"});
}

// A fetched file of the run's own folder becomes the staged file without a
// copy where both lie on one file system: it still gets the target's
// permission bits, is judged on the bytes staged, and leaves no staging
// name behind, also when it already stands at its target (a run that
// stopped after installing it). On another file system it is copied.
TEST(FileInstallTest, AFetchedFileIsStagedByASecondNameWhereItCanBe) {
    struct Case {
        const char* name;
        bool otherFileSystem;   // the run's folder on /dev/shm
        bool alreadyInstalled;  // the target is another name of the fetched file
        bool refused;           // the check refuses the staged bytes
        bool leftover;          // an interrupted run left its staging file
    };
    const Case cases[] = {
        {"linked", false, false, false, false},
        {"linked, refused", false, false, true, false},
        {"linked, already at its target", false, true, false, false},
        {"linked over a staging file left behind", false, false, false, true},
        {"copied from another file system", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        TempDir shm(c.otherFileSystem ? "\\dev\\shm" : inst.dir.path());
        if (shm.path().empty()) {
            GTEST_SKIP() << "no /dev/shm";
        }
        std::string runFolder = c.otherFileSystem ? shm / "run" : inst.dir / "run";
        ASSERT_TRUE(platform::CreateDir(runFolder.c_str()));
        ASSERT_TRUE(WriteFileBytes(runFolder + "\\a.dll", "new"));
        // The run's own file; one installed by an earlier run has the bits it gave it.
        ASSERT_TRUE(SetPermissions(runFolder + "\\a.dll", c.alreadyInstalled ? 0644 : 0600));
        std::string target = inst.path + "\\a.dll";
        if (c.alreadyInstalled) {
            ASSERT_EQ(link(platform::NativePath((runFolder + "\\a.dll").c_str()).c_str(),
                           platform::NativePath(target.c_str()).c_str()),
                      0);
        } else {
            ASSERT_TRUE(WriteFileBytes(target, "old"));
        }
        if (c.leftover) {
            ASSERT_TRUE(WriteFileBytes(StagingPathFor(target), "torn"));
        }
        platform::Folder run;
        platform::File source;
        ASSERT_TRUE(run.Open(runFolder.c_str()));
        ASSERT_TRUE(run.OpenFile("a.dll", platform::File::Mode::ReadDenyWrite, &source));
        std::string judged;
        StagedFileCheck check = [&](platform::File& staged, CItemDigest&) {
            judged = ReadRest(staged);
            return !c.refused;
        };
        InstallFolders folders;
        CInstallBatch batch(inst.root, folders);
        bool staged = batch.StageLinked(run, "a.dll", source, "\\a.dll", check);
        EXPECT_EQ(staged, !c.refused);
        EXPECT_EQ(judged, "new");
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(ReadFileBytes(target), c.refused ? "old" : "new");
        EXPECT_EQ(Tree(inst.path), std::vector<std::string>{"a.dll"}) << "no staging name left";
        if (!c.refused) {
            EXPECT_EQ(PermissionsAt(target), "0644");
        }
        EXPECT_EQ(ReadFileBytes(runFolder + "\\a.dll"), "new") << "the run's file stays";
    }
}

// Files are judged on helper threads while the next are staged: a refusal
// shows at the commit, for that file alone, and nothing of it is renamed or
// left.
TEST(FileInstallTest, FilesJudgedAsideAreRenamedOnlyWhenAccepted) {
    Installation inst;
    std::string runFolder = inst.dir / "run";
    ASSERT_TRUE(platform::CreateDir(runFolder.c_str()));
    platform::Folder run;
    ASSERT_TRUE(run.Open(runFolder.c_str()));
    struct File {
        std::string name;
        size_t size;
        bool refused;
    };
    // Long and short ones, more than there are helper threads.
    const std::vector<File> files = {
        {"a.dll", 300 * 1024, false}, {"b.dll", 2 * 1024 * 1024, true}, {"c.dll", 100, false},
        {"d.dll", 400 * 1024, false}, {"e.dll", 1024 * 1024, false},    {"f.dll", 500 * 1024, true},
        {"g.dll", 100, true},         {"h.dll", 3 * 1024 * 1024, false}};
    std::vector<UpdateItem> items;
    for (const File& f : files) {
        std::string bytes(f.size, static_cast<char>('a' + items.size()));
        ASSERT_TRUE(WriteFileBytes(runFolder + "\\" + f.name, bytes));
        ASSERT_TRUE(WriteFileBytes(inst.path + "\\" + f.name, "old"));
        items.push_back(ItemWithMd5("\\" + f.name, f.refused ? "not these bytes" : bytes));
    }
    InstallFolders folders;
    CInstallBatch batch(inst.root, folders);
    for (size_t i = 0; i < files.size(); ++i) {
        platform::File source;
        ASSERT_TRUE(run.OpenFile(files[i].name, platform::File::Mode::ReadDenyWrite, &source));
        const UpdateItem& item = items[i];
        StagedFileCheck check = [&item](platform::File&, CItemDigest& copied) {
            return DigestMatchesItem(copied, item);
        };
        bool staged = batch.StageLinked(run, files[i].name, source, item.path, check,
                                        CInstallBatch::Judged::BeforeCommit);
        // Judged later: a refusal shows at the commit.
        EXPECT_TRUE(staged) << files[i].name;
    }
    std::vector<bool> renamed;
    EXPECT_FALSE(batch.Commit(&renamed));
    std::vector<bool> expected;
    for (const File& f : files) {
        expected.push_back(!f.refused);
    }
    EXPECT_EQ(renamed, expected);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string installed = ReadFileBytes(inst.path + "\\" + files[i].name);
        if (files[i].refused) {
            EXPECT_EQ(installed, "old") << files[i].name;
        } else {
            EXPECT_EQ(installed.size(), files[i].size) << files[i].name;
        }
    }
    std::vector<std::string> names;
    for (const File& f : files) {
        names.push_back(f.name);
    }
    EXPECT_EQ(Tree(inst.path), names) << "no staging name left";
}

#endif

// Two names of one folder may share a staging name (it is a 32-bit hash of
// the name): in one batch each is staged under a name of its own, judged,
// and renamed over its own target, whichever way it was staged.
TEST(FileInstallTest, NamesSharingAStagingNameEachEndWithTheirOwnBytes) {
    const std::vector<std::string> names = {"res062789.png", "res279192.png"};
    ASSERT_EQ(StagingNameFor("c:\\suite\\res", names[0]),
              StagingNameFor("c:\\suite\\res", names[1]))
        << "the pair shares a staging name";
    enum class Way { Copied, FromBytes, Linked };
    for (Way way : {Way::Copied, Way::FromBytes, Way::Linked}) {
        SCOPED_TRACE(static_cast<int>(way));
        Installation inst;
        std::string runFolder = inst.dir / "run";
        ASSERT_TRUE(platform::CreateDir(runFolder.c_str()));
        ASSERT_TRUE(platform::CreateDir((inst.path + "\\res").c_str()));
        for (const std::string& name : names) {
            ASSERT_TRUE(WriteFileBytes(runFolder + "\\" + name, "new " + name));
            ASSERT_TRUE(WriteFileBytes(inst.path + "\\res\\" + name, "old " + name));
        }
        platform::Folder run;
        ASSERT_TRUE(run.Open(runFolder.c_str()));
        InstallFolders folders;
        CInstallBatch batch(inst.root, folders);
        std::vector<std::string> judged;
        StagedFileCheck check = [&](platform::File& staged, CItemDigest&) {
            judged.push_back(ReadRest(staged));
            return true;
        };
        for (const std::string& name : names) {
            platform::File source;
            ASSERT_TRUE(run.OpenFile(name, platform::File::Mode::ReadDenyWrite, &source));
            std::string item = "\\res\\" + name;
            EXPECT_TRUE(way == Way::FromBytes ? batch.Stage("new " + name, item, check)
                        : way == Way::Copied  ? batch.Stage(source, item, check)
                                              : batch.StageLinked(run, name, source, item, check));
        }
        std::vector<bool> renamed;
        EXPECT_TRUE(batch.Commit(&renamed));
        EXPECT_EQ(renamed, std::vector<bool>({true, true}));
        EXPECT_EQ(judged, std::vector<std::string>({"new " + names[0], "new " + names[1]}));
        for (const std::string& name : names) {
            EXPECT_EQ(ReadFileBytes(inst.path + "\\res\\" + name), "new " + name);
        }
        EXPECT_EQ(Tree(inst.path + "\\res"), names) << "no staging name left";
    }
}

#ifndef _WIN32

// The descriptors the process holds (among the first 4,096).
size_t OpenDescriptors() {
    size_t open = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return open;
}

// However many folders a run's files lie in, the workspace keeps only a few
// of them open; one let go is reached again, and is the same folder.
TEST(WorkspaceTest, KeepsAFewFoldersOpenWhateverTheirNumber) {
    TempDir dir;
    CWorkspace workspace;
    std::string problem;
    ASSERT_TRUE(workspace.Open(dir / "lksupdate", &problem)) << problem;
    size_t before = OpenDescriptors();
    std::string name;
    for (int i = 0; i < 200; ++i) {
        std::string path = "\\many\\" + std::to_string(i) + "\\f.txt";
        std::shared_ptr<const platform::Folder> folder = workspace.FolderOf(path, true, &name);
        platform::File file;
        ASSERT_TRUE(folder && folder->OpenFile(name, platform::File::Mode::CreateNew, &file)) << i;
        ASSERT_TRUE(file.Write(path.data(), path.size()));
    }
    EXPECT_LE(OpenDescriptors(), before + CWorkspace::kHeldFolders);
    std::shared_ptr<const platform::Folder> first =
        workspace.FolderOf("\\many\\0\\f.txt", false, &name);
    platform::File file;
    ASSERT_TRUE(first && first->OpenFile(name, platform::File::Mode::ReadDenyWrite, &file));
    EXPECT_EQ(ReadRest(file), "\\many\\0\\f.txt");
    file.Close();
    first.reset();
    EXPECT_TRUE(workspace.Remove());
    EXPECT_FALSE(FolderExists(dir / "lksupdate"));
}

#endif

TEST(FileInstallTest, DeleteDirectoryRemovesReadOnlyFilesAndDeepTrees) {
    TempDir dir;
    std::string root = dir / "lksupdate";
    std::string deep = root;
    for (int i = 0; i < 12; ++i) {
        deep += "\\level" + std::to_string(i);
    }
    platform::CreateParentFolders(deep + "\\f");
    ASSERT_TRUE(WriteFileBytes(deep + "\\f", "x"));
    ASSERT_TRUE(WriteFileBytes(root + "\\ro.dll", "x"));
    ASSERT_TRUE(platform::SetDosAttributes((root + "\\ro.dll").c_str(), platform::kAttrReadOnly));
    EXPECT_TRUE(DeleteDirectory(root));
    EXPECT_FALSE(FolderExists(root));
    EXPECT_FALSE(DeleteDirectory(root));
}

TEST(StagingPathTest, FitsWhereverItsTargetFits) {
    const std::string folder = "c:\\suite\\program\\";
    struct Case {
        size_t targetLength;  // the whole target path, without the NUL
        bool fits;
    };
    const Case cases[] = {{40, true}, {200, true}, {255, true}, {258, true}, {259, true}};
    for (const Case& c : cases) {
        std::string target = folder + std::string(c.targetLength - folder.size(), 'n');
        std::string staging = StagingPathFor(target);
        EXPECT_EQ(!staging.empty(), c.fits) << c.targetLength;
        if (!staging.empty()) {
            EXPECT_LE(staging.size(), platform::kMaxPath - 1) << c.targetLength;
            EXPECT_EQ(staging.compare(0, folder.size(), folder), 0) << "same folder";
            EXPECT_NE(staging, target);
            EXPECT_EQ(staging, StagingPathFor(target)) << "the same name in every run";
        }
    }
    EXPECT_NE(StagingPathFor(folder + "a.dll"), StagingPathFor(folder + "b.dll"));
    // A one-letter name at the very limit leaves room for no other name.
    std::string deep = folder + std::string(257 - folder.size(), 'd') + "\\x";
    ASSERT_EQ(deep.size(), 259u);
    EXPECT_EQ(StagingPathFor(deep), "");
}

}  // namespace
