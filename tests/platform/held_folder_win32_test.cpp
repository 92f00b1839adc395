// The held folder on Windows, against the real API (Wine here): no one can
// rename, delete or replace it while it is held, and reparse points are
// refused at every level. Links come from the Unix side
// (support/unix_link_win32.h).
#include "platform/folder.h"

#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "support/unix_link_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using testsupport::FolderExists;
using testsupport::MakeUnixLink;
using testsupport::MoveUnix;
using testsupport::Names;
using testsupport::ReadFileBytes;
using testsupport::RemoveUnixLink;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteThrough;

TEST(HeldFolderWin32Test, NoOneRenamesOrDeletesTheFolderWhileItIsHeld) {
    TempDir dir;
    std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateDir(work.c_str()));
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(work.c_str()));
    EXPECT_EQ(_stricmp(folder.Path().c_str(), work.c_str()), 0) << folder.Path();

    EXPECT_FALSE(MoveFileExA(work.c_str(), (dir / "moved").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(work.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(FolderExists(work));

    // What goes through the folder lands in it.
    ASSERT_TRUE(WriteThrough(folder, "fetched.zip", "zip"));
    platform::Folder sub;
    ASSERT_TRUE(folder.OpenOrCreateFolder("program", &sub));
    ASSERT_TRUE(WriteThrough(sub, "a.dll", "dll"));
    ASSERT_TRUE(sub.RenameInto("a.dll", folder, "b.dll"));
    EXPECT_EQ(ReadFileBytes(work + "\\fetched.zip"), "zip");
    EXPECT_EQ(ReadFileBytes(work + "\\b.dll"), "dll");
    // Its attributes too are set on the file in the folder.
    ASSERT_TRUE(folder.SetDosAttributes("b.dll", platform::kAttrReadOnly));
    EXPECT_TRUE(platform::GetAttributes((work + "\\b.dll").c_str()).readOnly);
    ASSERT_TRUE(folder.SetDosAttributes("b.dll", platform::kAttrNormal));
    EXPECT_FALSE(platform::GetAttributes((work + "\\b.dll").c_str()).readOnly);
    EXPECT_FALSE(folder.SetDosAttributes("program", platform::kAttrReadOnly)) << "a folder";

    // Let go, it can be renamed again: the hold was what kept it.
    sub.Close();
    folder.Close();
    EXPECT_TRUE(MoveFileExA(work.c_str(), (dir / "moved").c_str(), 0));
}

// Windows refuses the move of a held folder, but on a Unix machine serving
// the files (or under Wine) the folder can be moved away and a link to
// another put in its place: a new file still goes into the folder held.
TEST(HeldFolderWin32Test, NewFilesGoToTheHeldFolderAfterItsPathIsTakenByALink) {
    TempDir dir;
    std::string attacker = dir / "attacker";
    ASSERT_TRUE(platform::CreateDir(attacker.c_str()));
    std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateDir(work.c_str()));
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(work.c_str()));
    std::string why;
    if (!MoveUnix(dir.path(), "work", "moved", &why) ||
        !MakeUnixLink(attacker, dir.path(), "work", &why)) {
        GTEST_SKIP() << why;
    }

    EXPECT_TRUE(WriteThrough(folder, "fetched.zip", "zip"));
    EXPECT_EQ(ReadFileBytes(dir / "moved\\fetched.zip"), "zip");
    EXPECT_TRUE(Names(attacker).empty());
    RemoveUnixLink(dir.path(), "work");
}

TEST(HeldFolderWin32Test, AReparsePointAtAChildLevelIsRefused) {
    TempDir dir;
    std::string outside = dir / "outside";
    ASSERT_TRUE(platform::CreateDir(outside.c_str()));
    ASSERT_TRUE(WriteFileBytes(outside + "\\keep.txt", "keep"));
    std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateDir(work.c_str()));
    std::string why;
    if (!MakeUnixLink(outside, work, "plugins", &why) ||
        !MakeUnixLink(outside + "\\keep.txt", work, "file.link", &why)) {
        GTEST_SKIP() << why;
    }
    platform::Folder folder, child;
    ASSERT_TRUE(folder.Open(work.c_str()));

    EXPECT_FALSE(folder.OpenFolder("plugins", &child));
    EXPECT_FALSE(folder.OpenOrCreateFolder("plugins", &child));
    EXPECT_FALSE(child.Open((work + "\\plugins").c_str()));
    platform::File file;
    EXPECT_FALSE(folder.OpenFile("file.link", platform::File::Mode::ReadDenyWrite, &file));
    EXPECT_FALSE(folder.OpenFile("file.link", platform::File::Mode::CreateNew, &file));
    EXPECT_FALSE(WriteThrough(folder, "plugins", "x"));
    EXPECT_FALSE(folder.SetDosAttributes("file.link", platform::kAttrReadOnly));
    EXPECT_FALSE(folder.SetDosAttributes("plugins", platform::kAttrReadOnly));
    EXPECT_FALSE(platform::GetAttributes((outside + "\\keep.txt").c_str()).readOnly);
    EXPECT_FALSE(platform::GetAttributes(outside.c_str()).readOnly);

    // Wine shows a link to a folder as a reparse point, and a link to a file
    // as that file (opening either opens its target: the check after the
    // open is what refuses them).
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(folder.List(&entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const platform::DirEntry& entry : entries) {
        EXPECT_EQ(entry.link, entry.name == "plugins") << entry.name;
        EXPECT_FALSE(entry.directory) << entry.name;
    }

    // Replaced or removed as links, or left alone, never followed: Wine
    // cannot open a Unix link as itself, and its DeleteFileW deletes the
    // link's target, so under Wine these fail and the links stay.
    if (folder.OpenFile("file.link", platform::File::Mode::CreateAlways, &file)) {
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Close());
        EXPECT_FALSE(platform::GetAttributes((work + "\\file.link").c_str()).link);
    }
    bool removed = folder.RemoveFile("plugins");
    EXPECT_EQ(platform::GetAttributes((work + "\\plugins").c_str()).exists, !removed);
    folder.Close();
    platform::Folder top;
    ASSERT_TRUE(top.Open(dir.path().c_str()));
    bool treeRemoved = top.RemoveTree("work");
    EXPECT_EQ(platform::GetAttributes(work.c_str()).exists, !treeRemoved);
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep");
    RemoveUnixLink(work, "plugins");
    RemoveUnixLink(work, "file.link");
}

}  // namespace
