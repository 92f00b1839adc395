// A held folder: what is done through it stays in it, whatever happens to its
// name or to the names in it, and no link is ever followed.
#include "platform/folder.h"

#include "support/scoped_umask.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testsupport::FileExists;
using testsupport::FolderExists;
using testsupport::Names;
using testsupport::ReadFileBytes;
using testsupport::ReadThrough;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteThrough;

// Each name is checked both by IsOneLevelName and by three operations on a held folder, so a name
// that is refused can neither make, open nor remove anything.
TEST(FolderNameTest, OnlyOneLevelOfAFolderIsTaken) {
    struct Case {
        const char* name;
        bool taken;
    };
    // The rows under _WIN32 cover names that Windows would read as another name, a stream or a
    // device.
    const Case cases[] = {
        {"a.dll", true},    {"a\x81\x5C.dll", true},  // a GBK character whose second byte is "\"
        {"", false},        {".", false},
        {"..", false},      {"a\\b", false},
        {"a/b", false},     {"\\", false},
        {"../x", false},
#ifdef _WIN32
        {"...", false},      // ".." once the trailing dots go
        {"a.dll.", false},   // would open "a.dll"
        {"a.dll:s", false},  // a data stream of "a.dll"
        {"NUL.txt", false},  // the device
        {"a*", false},
#endif
    };
    TempDir dir;
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));
    // Only refused names go through the operations; names that are taken are not made here, so the
    // listing afterwards must be empty.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsOneLevelName(c.name), c.taken) << c.name;
        if (!c.taken) {
            platform::Folder child;
            platform::File file;
            EXPECT_FALSE(folder.OpenOrCreateFolder(c.name, &child)) << c.name;
            EXPECT_FALSE(folder.OpenFile(c.name, platform::File::Mode::CreateAlways, &file))
                << c.name;
            EXPECT_FALSE(folder.RemoveTree(c.name)) << c.name;
        }
    }
    // Nothing was made anywhere, neither here nor above.
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(folder.List(&entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(FileExists(dir / "b"));
}

// One folder is taken through making, writing, renaming across folders, listing, looking up and
// removing, all by names inside held folders.
TEST(FolderTest, EntriesAreMadeReadRenamedListedAndRemovedInTheFolder) {
    TempDir dir;
    platform::Folder folder, sub;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));
    ASSERT_TRUE(folder.OpenOrCreateFolder("sub", &sub));
    ASSERT_TRUE(WriteThrough(sub, "staged", "new"));
    ASSERT_TRUE(WriteThrough(folder, "target", "old"));
    // The second write to a name that is already taken must fail, so "old" stays until the rename
    // below replaces it.
    EXPECT_FALSE(WriteThrough(folder, "target", "again")) << "CreateNew on a taken name";

    // RenameInto moves "staged" out of sub and over the existing "target" in the outer folder, so
    // the file there now reads "new".
    ASSERT_TRUE(sub.RenameInto("staged", folder, "target"));
    EXPECT_EQ(ReadThrough(folder, "target"), "new");
    ASSERT_TRUE(folder.Rename("target", "renamed"));
    // Reading back through the plain path shows that the rename happened in the folder on disk.
    EXPECT_EQ(ReadFileBytes(dir / "renamed"), "new");

    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(folder.List(&entries));
    // The two entries are "sub" and "renamed", and neither is a link.
    ASSERT_EQ(entries.size(), 2u);
    for (const platform::DirEntry& entry : entries) {
        EXPECT_EQ(entry.directory, entry.name == "sub") << entry.name;
        EXPECT_FALSE(entry.link) << entry.name;
    }
    EXPECT_TRUE(folder.Look("sub").directory);
    EXPECT_FALSE(folder.Look("gone").exists);

    // RemoveFile refuses a folder, and counts removing a name that is already gone as success, so
    // removing the same file twice does not fail.
    EXPECT_FALSE(folder.RemoveFile("sub")) << "a folder is no file";
    EXPECT_TRUE(folder.RemoveFile("renamed"));
    EXPECT_TRUE(folder.RemoveFile("renamed")) << "gone already";
    sub.Close();
    EXPECT_TRUE(folder.RemoveTree("sub"));
    ASSERT_TRUE(folder.List(&entries));
    EXPECT_TRUE(entries.empty());
}

// A file made to be read back is read, then renamed or removed, through the
// one open file: read-only or not, over a file left there or not.
TEST(FolderTest, AFileHeldOpenIsReadBackThenRenamedOrRemovedThroughIt) {
    using Mode = platform::File::Mode;
    // mode decides whether "staged" must be new or may replace a file left there. attributes are
    // set through the open file, and remove picks RemoveOpenFile over RenameOpenFile.
    struct Case {
        const char* name;
        Mode mode;
        uint32_t attributes;
        bool remove;
    };
    const Case cases[] = {
        {"renamed over the target", Mode::CreateNewReadBack, platform::kAttrNormal, false},
        {"replacing a file, read-only, renamed", Mode::CreateAlwaysReadBack,
         platform::kAttrReadOnly, false},
        {"removed", Mode::CreateNewReadBack, platform::kAttrNormal, true},
        {"replacing a file, read-only, removed", Mode::CreateAlwaysReadBack,
         platform::kAttrReadOnly, true},
    };
    // Each case gets a fresh TempDir, so the check of names at the end sees only that case's
    // files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        platform::Folder folder;
        ASSERT_TRUE(folder.Open(dir.path().c_str()));
        ASSERT_TRUE(WriteThrough(folder, "target", "old"));
        // For the replacing modes a stale "staged" is put there first, so the open must overwrite
        // it.
        if (c.mode == Mode::CreateAlwaysReadBack) {
            ASSERT_TRUE(WriteThrough(folder, "staged", "left by an earlier run"));
        }
        platform::File file;
        ASSERT_TRUE(folder.OpenFile("staged", c.mode, &file));
        ASSERT_TRUE(file.Write("new", 3));
        // The attributes are set before the read-back, so the read-only cases show that the file,
        // once held, can still be read, then renamed or removed.
        ASSERT_TRUE(file.SetDosAttributes(c.attributes));
        char back[16] = {};
        // The write left the position at 3, so the file is rewound before reading. Read then
        // returns 3 bytes into the 16-byte buffer.
        ASSERT_TRUE(file.Seek(0, SEEK_SET));
        EXPECT_EQ(file.Read(back, sizeof back), 3);
        EXPECT_EQ(std::string(back, 3), "new");
#ifdef _WIN32
        platform::File other;
        EXPECT_FALSE(folder.OpenFile("staged", Mode::ReadDenyWrite, &other))
            << "no one else opens it while it is held";
#endif
        // Removing leaves "target" at "old". Renaming replaces it with "new" and carries the
        // read-only attribute set through the handle.
        if (c.remove) {
            EXPECT_TRUE(folder.RemoveOpenFile(file, "staged"));
            EXPECT_EQ(ReadThrough(folder, "target"), "old");
        } else {
            EXPECT_TRUE(folder.RenameOpenFile(file, "staged", "target"));
            EXPECT_EQ(ReadThrough(folder, "target"), "new");
            EXPECT_EQ(folder.Look("target").readOnly, c.attributes == platform::kAttrReadOnly);
        }
        // Both RemoveOpenFile and RenameOpenFile close the file they were given.
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
    }
}

// Empty cuts a file to zero bytes only through a handle opened for writing. Through a
// ReadDenyWrite handle it fails, and the file keeps its bytes.
TEST(FolderTest, AFileIsEmptiedThroughItsHandleOnlyWhenOpenForWriting) {
    TempDir dir;
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));
    platform::File file;
    ASSERT_TRUE(folder.OpenFile("a.zip", platform::File::Mode::CreateNewReadBack, &file));
    // 300 KiB are written, so emptying has real content to drop.
    std::string bytes(300 * 1024, 'x');
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Empty());
    int64_t end = -1;
    // Seeking to the end reports the size in end: 0 after Empty.
    ASSERT_TRUE(file.Seek(0, SEEK_END, &end));
    EXPECT_EQ(end, 0);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadThrough(folder, "a.zip"), "");

    ASSERT_TRUE(WriteThrough(folder, "b.zip", "kept"));
    platform::File reading;
    ASSERT_TRUE(folder.OpenFile("b.zip", platform::File::Mode::ReadDenyWrite, &reading));
    EXPECT_FALSE(reading.Empty());
    reading.Close();
    EXPECT_EQ(ReadThrough(folder, "b.zip"), "kept");
    std::vector<std::string> names = Names(dir.path());
    std::sort(names.begin(), names.end());
    // Names are sorted because the test does not rely on the order of the listing.
    EXPECT_EQ(names, (std::vector<std::string>{"a.zip", "b.zip"}));
}

// With 20 files in the tree, a bound of 10 stops the removal and leaves the folder. Once tree is
// closed, a bound of 21 lets the removal finish.
TEST(FolderTreeTest, StopsAtTheBoundOnEntriesAndFinishesLater) {
    TempDir dir;
    platform::Folder folder, tree, level;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));
    ASSERT_TRUE(folder.OpenOrCreateFolder("tree", &tree));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(WriteThrough(tree, "f" + std::to_string(i), "x"));
    }
    EXPECT_FALSE(folder.RemoveTree("tree", 10));
    EXPECT_TRUE(FolderExists(dir / "tree"));
    tree.Close();
    EXPECT_TRUE(folder.RemoveTree("tree", 21));
    EXPECT_FALSE(platform::GetAttributes((dir / "tree").c_str()).exists);
}

#ifndef _WIN32

// The tests write paths with backslashes, and NativePath converts them before they reach POSIX
// calls.
std::string Native(const std::string& path) { return platform::NativePath(path.c_str()); }

// The ASSERT inside a void helper ends only this helper when symlink fails.
void Link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(Native(target).c_str(), Native(link).c_str()), 0) << link;
}

// A folder beside the one under test, holding keep.txt: what a planted link
// points at, and what must come through untouched.
std::string MakeOutside(const TempDir& dir) {
    // The folder that planted links point to, holding keep.txt.
    std::string outside = dir / "outside";
    platform::CreateDir(outside.c_str());
    EXPECT_TRUE(WriteFileBytes(outside + "\\keep.txt", "keep"));
    return outside;
}

// Linux swaps two names in one step: the attack on code that names its
// files by path through a folder it checked before.
TEST(HeldFolderTest, FilesGoToTheHeldFolderAfterItsNameIsSwappedForALink) {
    // "work" holds its own list.txt and is opened and held before its name is swapped.
    TempDir dir;
    std::string attacker = dir / "attacker";
    platform::CreateDir(attacker.c_str());
    ASSERT_TRUE(WriteFileBytes(attacker + "\\list.txt", "planted"));
    platform::CreateDir((dir / "work").c_str());
    ASSERT_TRUE(WriteFileBytes(dir / "work\\list.txt", "own"));
    platform::Folder work;
    ASSERT_TRUE(work.Open((dir / "work").c_str()));

    // A link "swap" to the other folder is made, then RENAME_EXCHANGE trades the two names in one
    // step: "work" becomes the link and the real folder sits at "swap".
    Link(attacker, dir / "swap");
    ASSERT_EQ(renameat2(AT_FDCWD, Native(dir / "work").c_str(), AT_FDCWD,
                        Native(dir / "swap").c_str(), RENAME_EXCHANGE),
              0);
    // Confirms the swap took before anything is done through the held folder.
    ASSERT_TRUE(platform::GetAttributes((dir / "work").c_str()).link);

    // Reads, writes, a new subfolder, a rename and a removal all go through the held handle, not
    // through the name "work".
    EXPECT_EQ(ReadThrough(work, "list.txt"), "own");
    EXPECT_TRUE(WriteThrough(work, "fetched.zip", "zip"));
    platform::Folder sub;
    EXPECT_TRUE(work.OpenOrCreateFolder("program", &sub));
    EXPECT_TRUE(WriteThrough(sub, "a.dll", "dll"));
    EXPECT_TRUE(work.Rename("fetched.zip", "kept.zip"));
    EXPECT_TRUE(work.RemoveFile("list.txt"));

    // The real folder, now under the other name, has it all; the attacker's nothing.
    EXPECT_EQ(ReadFileBytes(dir / "swap\\kept.zip"), "zip");
    EXPECT_EQ(ReadFileBytes(dir / "swap\\program\\a.dll"), "dll");
    // The other folder still holds only its list.txt, unchanged.
    EXPECT_EQ(Names(attacker), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(ReadFileBytes(attacker + "\\list.txt"), "planted");
}

TEST(HeldFolderTest, ALinkAtAChildLevelIsNeverFollowed) {
    TempDir dir;
    std::string outside = MakeOutside(dir);
    std::string work = dir / "work";
    platform::CreateDir(work.c_str());
    // In "work", plugins links to the outside folder, file.link links to keep.txt, pipe is a FIFO
    // and plain is a regular file.
    Link(outside, work + "\\plugins");
    Link(outside + "\\keep.txt", work + "\\file.link");
    ASSERT_EQ(mkfifo(Native(work + "\\pipe").c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileBytes(work + "\\plain", "plain"));
    platform::Folder folder, child;
    ASSERT_TRUE(folder.Open(work.c_str()));

    // Folders: a link, or a file, is no folder to open or make.
    EXPECT_FALSE(folder.OpenFolder("plugins", &child));
    EXPECT_FALSE(folder.OpenOrCreateFolder("plugins", &child));
    EXPECT_FALSE(folder.OpenOrCreateFolder("plain", &child));
    EXPECT_FALSE(child.IsOpen());
    platform::Folder linked;
    // Opening by a path that ends in a link fails too, not only through a held folder.
    EXPECT_FALSE(linked.Open((work + "\\plugins").c_str()));

    // Files: never read or written through the link; a FIFO does not stop the open.
    platform::File file;
    EXPECT_FALSE(folder.OpenFile("file.link", platform::File::Mode::ReadDenyWrite, &file));
    EXPECT_FALSE(folder.OpenFile("file.link", platform::File::Mode::CreateNew, &file));
    EXPECT_FALSE(folder.OpenFile("pipe", platform::File::Mode::ReadDenyWrite, &file));
    // CreateAlways on file.link succeeds by replacing the link with a new file, not by writing
    // through it. Look shows it is no longer a link, and keep.txt still reads "keep".
    ASSERT_TRUE(folder.OpenFile("file.link", platform::File::Mode::CreateAlways, &file));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(folder.Look("file.link").link);

    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(folder.List(&entries));
    // After that, plugins is the only link left, and no entry counts as a directory: not the link,
    // the FIFO or the two files.
    for (const platform::DirEntry& entry : entries) {
        EXPECT_EQ(entry.link, entry.name == "plugins") << entry.name;
        EXPECT_FALSE(entry.directory) << entry.name;
    }
    // A link is removed as a link.
    EXPECT_TRUE(folder.RemoveFile("plugins"));
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep");
}

// lstat reads the entry itself, never a link's target. The permission and special bits come back
// as four octal digits, for example 0750 gives "0750".
std::string ModeAt(const std::string& path) {
    struct stat st {};
    if (lstat(Native(path).c_str(), &st) != 0) {
        return "nothing there";
    }
    char text[16];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Each mode is checked under umask 0 and 077. For example, 0640 under umask 077 would become 0600
// if the mask applied, so "0640" shows that it does not.
TEST(HeldFolderTest, ModesAreExactlyAsAskedWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        platform::CreateDir((dir / "found").c_str());
        // "found" already exists with 0750, so opening it with kSharedFolderMode must not change
        // its mode.
        ASSERT_EQ(chmod(Native(dir / "found").c_str(), 0750), 0);
        platform::Folder folder, child;
        platform::File file;
        ASSERT_TRUE(folder.Open(dir.path().c_str()));
        // The umask is set only after the outer folder is open and holds only for this iteration.
        testsupport::ScopedUmask scoped(mask);
        // Without a mode a new folder is made 0700, and with kSharedFolderMode it is made 0755.
        ASSERT_TRUE(folder.OpenOrCreateFolder("own", &child));
        ASSERT_TRUE(folder.OpenOrCreateFolder("shared", &child, platform::kSharedFolderMode));
        ASSERT_TRUE(folder.OpenOrCreateFolder("found", &child, platform::kSharedFolderMode));
        ASSERT_TRUE(folder.OpenFile("new", platform::File::Mode::CreateNew, 0640, &file));
        ASSERT_TRUE(file.Close());
        EXPECT_EQ(ModeAt(dir / "own"), "0700");
        EXPECT_EQ(ModeAt(dir / "shared"), "0755");
        EXPECT_EQ(ModeAt(dir / "found"), "0750") << "a folder found keeps its own";
        EXPECT_EQ(ModeAt(dir / "new"), "0640");
    }
}

// FilePermissions and SetDosAttributes work only on a regular file. A link, a folder and a missing
// name are all refused, and neither the link's target nor the folder changes mode.
TEST(HeldFolderTest, PermissionsAndAttributesOfAFileAreNeverThoseOfALink) {
    TempDir dir;
    std::string outside = MakeOutside(dir);
    ASSERT_EQ(chmod(Native(outside + "\\keep.txt").c_str(), 0640), 0);
    std::string work = dir / "work";
    platform::CreateDir(work.c_str());
    Link(outside + "\\keep.txt", work + "\\file.link");
    platform::CreateDir((work + "\\sub").c_str());
    ASSERT_TRUE(WriteFileBytes(work + "\\plain", "plain"));
    // plain starts at 0750, so the effect of the attribute calls below can be read from its mode.
    ASSERT_EQ(chmod(Native(work + "\\plain").c_str(), 0750), 0);
    std::string subMode = ModeAt(work + "\\sub");
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(work.c_str()));

    uint32_t bits = 0;
    ASSERT_TRUE(folder.FilePermissions("plain", &bits));
    EXPECT_EQ(bits, 0750u);
    for (const char* name : {"file.link", "sub", "missing"}) {
        EXPECT_FALSE(folder.FilePermissions(name, &bits)) << name;
        EXPECT_FALSE(folder.SetDosAttributes(name, platform::kAttrReadOnly)) << name;
    }
    EXPECT_EQ(ModeAt(outside + "\\keep.txt"), "0640");
    EXPECT_EQ(ModeAt(work + "\\sub"), subMode);

    // Read-only removes the write bits, so 0750 becomes 0550. Normal then gives back 0750.
    ASSERT_TRUE(folder.SetDosAttributes("plain", platform::kAttrReadOnly));
    EXPECT_EQ(ModeAt(work + "\\plain"), "0550");
    EXPECT_TRUE(folder.Look("plain").readOnly);
    ASSERT_TRUE(folder.SetDosAttributes("plain", platform::kAttrNormal));
    EXPECT_EQ(ModeAt(work + "\\plain"), "0750");
}

// A chain of `depth` folders "d" below `top`, with a file at each level and a
// link to `outside` every 50 levels.
void MakeDeepTree(const std::string& top, int depth, const std::string& outside) {
    // Each level is reached with openat from the previous level's descriptor, so no path is ever
    // built 400 levels deep. Files are made 0444, and links appear at levels 0, 50 and so on up to
    // 350: eight for a depth of 400.
    int fd = open(Native(top).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        int file = openat(fd, "f", O_WRONLY | O_CREAT, 0444);
        ASSERT_GE(file, 0);
        close(file);
        if (level % 50 == 0) {
            ASSERT_EQ(symlinkat(Native(outside).c_str(), fd, "out"), 0);
        }
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        // The previous level is closed once the next is opened, so at most two descriptors are
        // open at any time.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
}

// A 400-level tree holding read-only files and eight links is removed whole, and the outside
// folder keeps keep.txt, so each link was removed as a link.
TEST(FolderTreeTest, RemovesATreeOfAnyDepthAndItsLinksAsLinks) {
    TempDir dir;
    std::string outside = MakeOutside(dir);
    std::string tree = dir / "tree";
    platform::CreateDir(tree.c_str());
    MakeDeepTree(tree, 400, outside);
    platform::Folder folder;
    ASSERT_TRUE(folder.Open(dir.path().c_str()));

    EXPECT_TRUE(folder.RemoveTree("tree"));
    EXPECT_FALSE(platform::GetAttributes(tree.c_str()).exists);
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep");
}

#endif

}  // namespace
