// The working folder is the run's own and held: whatever another user puts
// at its name, or does to the name afterwards, the run gets its own folder or
// a reason. Another user's things are made as the unprivileged user lkstest.
#include "platform/private_folder.h"

#include "support/folder_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testsupport::FileExists;
using testsupport::Names;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

#ifndef _WIN32

// Test paths are built with backslash separators, as in folder + "\\planted"; each one goes
// through platform::NativePath before it reaches a raw POSIX call here.
std::string Native(const std::string& path) { return platform::NativePath(path.c_str()); }

// The unprivileged user, or none when the tests do not run as root.
bool OtherUser(uid_t* uid, gid_t* gid) {
    struct passwd* user = getpwnam("lkstest");
    // Both conditions matter: only root may chown to another uid, and without the lkstest account
    // there is no uid to give things to. Callers skip their test when this returns false.
    if (geteuid() != 0 || !user) {
        return false;
    }
    *uid = user->pw_uid;
    *gid = user->pw_gid;
    return true;
}

// Hands `path` itself to the other user. Because lchown does not follow a symlink, a link
// squatting at the name becomes theirs while the folder it points at stays root's.
void GiveAway(const std::string& path) {
    uid_t uid;
    gid_t gid;
    // An ASSERT inside a void helper returns only from the helper: the test is marked failed, but
    // the caller's loop goes on.
    ASSERT_TRUE(OtherUser(&uid, &gid));
    ASSERT_EQ(lchown(Native(path).c_str(), uid, gid), 0) << path;
}

struct stat StatOf(const platform::Folder& folder) {
    // Through a file made in it: fstat of the folder itself is the backend's.
    struct stat st {};
    // The stat goes through the reported path and follows links. When it fails, st stays zeroed,
    // so the caller's mode check fails instead of reading garbage.
    EXPECT_EQ(stat(Native(folder.Path()).c_str(), &st), 0);
    return st;
}

// What a run must hold: a real folder of its own, mode 0700, with nothing
// another user planted, at the place it reports.
void ExpectOwnFolder(const platform::PrivateFolder& held, const std::string& label) {
    ASSERT_TRUE(held.folder.IsOpen()) << label;
    platform::File probe;
    // The probe is made through the handle and then looked up by name under held.path. It is found
    // only when the handle and the reported path are the same folder; after a swap, the lstat
    // would miss it.
    ASSERT_TRUE(held.folder.OpenFile("probe", platform::File::Mode::CreateNew, &probe)) << label;
    ASSERT_TRUE(probe.Close());
    struct stat st {};
    ASSERT_EQ(lstat((Native(held.path) + "/probe").c_str(), &st), 0)
        << label << ": the folder is not where it is reported";
    // lstat rather than stat, so a link at the reported path shows as a link and fails S_ISDIR.
    ASSERT_EQ(lstat(Native(held.path).c_str(), &st), 0) << label;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << label;
    EXPECT_EQ(st.st_uid, geteuid()) << label;
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so 01700
    // fails here as well as 0770.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << label;
    // "planted" is the name every squatter case and MakeDeepTree leave behind, so finding it means
    // the run was handed their folder.
    EXPECT_FALSE(held.folder.Look("planted").exists) << label;
    // Removes the probe so the folder is left with only what the run itself put there.
    EXPECT_TRUE(held.folder.RemoveFile("probe"));
}

// A chain of `depth` folders below `top`, each holding a file.
void MakeDeepTree(const std::string& top, int depth) {
    // Walks down by descriptor with openat and mkdirat, so each level is made relative to the last
    // without ever building a 300-part path. For example, depth 2 leaves planted, d/planted and an
    // empty d/d.
    int fd = open(Native(top).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        int file = openat(fd, "planted", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        close(file);
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        // The parent descriptor is closed before the check on `next`, so a failed open returns
        // without leaking it.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
}

// Each case plants something different at the name. The test then checks that the run still gets
// its own folder at the asked name, that every trace of the squatter is gone, and that the taken
// names and anything a link pointed at are untouched.
TEST(PrivateFolderTest, WhateverSquatsTheNameIsDisplacedAndRemoved) {
    uid_t uid;
    gid_t gid;
    if (!OtherUser(&uid, &gid)) {
        GTEST_SKIP() << "needs root and the user lkstest";
    }
    struct Case {
        const char* name;
        // `prepare` receives the name to squat and a sibling folder, `outside`, that links may
        // point at.
        void (*prepare)(const std::string& folder, const std::string& outside);
    };
    static const Case kCases[] = {
        {"another user's folder",
         [](const std::string& folder, const std::string&) {
             platform::CreateDir(folder.c_str());
             WriteFileBytes(folder + "\\planted", "planted");
             chmod(Native(folder).c_str(), 0700);
             GiveAway(folder);
         }},
        {"an own folder others may write",
         [](const std::string& folder, const std::string&) {
             platform::CreateDir(folder.c_str());
             WriteFileBytes(folder + "\\planted", "planted");
             chmod(Native(folder).c_str(), 0770);
         }},
        {"an own folder holding a link",
         [](const std::string& folder, const std::string& outside) {
             platform::CreateDir(folder.c_str());
             platform::CreateDir((folder + "\\sub").c_str());
             symlink(Native(outside).c_str(), Native(folder + "\\sub\\planted").c_str());
             chmod(Native(folder).c_str(), 0700);
         }},
        {"a link to another folder",
         [](const std::string& folder, const std::string& outside) {
             symlink(Native(outside).c_str(), Native(folder).c_str());
             // Thanks to lchown, only the link becomes the other user's; outside and keep.txt stay
             // root's.
             GiveAway(folder);
         }},
        {"a file",
         [](const std::string& folder, const std::string&) {
             WriteFileBytes(folder, "not a folder");
             GiveAway(folder);
         }},
        {"a 300-level tree",
         [](const std::string& folder, const std::string&) {
             platform::CreateDir(folder.c_str());
             // A 300-level chain with a file at every level, all under a folder that is then given
             // away.
             MakeDeepTree(folder, 300);
             GiveAway(folder);
         }},
    };
    for (const Case& c : kCases) {
        TempDir dir;
        std::string outside = dir / "outside";
        platform::CreateDir(outside.c_str());
        ASSERT_TRUE(WriteFileBytes(outside + "\\keep.txt", "keep"));
        // A fresh TempDir per case keeps one case's leftovers out of the next case's entry count.
        std::string folder = dir / "lksupdate";
        c.prepare(folder, outside);
        // The names a displaced folder once went to, all taken beforehand
        // (not empty, so that a rename cannot replace them).
        std::vector<std::string> taken;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // The names are folder + ".untrusted." + pid + "." + attempt, with attempts 0 to 3,
            // for example lksupdate.untrusted.<pid>.2. getpid() is this process's id, the same
            // process in which OpenPrivateFolder runs.
            taken.push_back(folder + ".untrusted." + std::to_string(getpid()) + "." +
                            std::to_string(attempt));
            platform::CreateDir(taken.back().c_str());
            WriteFileBytes(taken.back() + "\\theirs", "theirs");
            GiveAway(taken.back());
        }

        platform::PrivateFolder held;
        std::string reason;
        ASSERT_TRUE(platform::OpenPrivateFolder(folder.c_str(), &held, &reason))
            << c.name << ": " << reason;
        EXPECT_TRUE(held.asAsked) << c.name;
        EXPECT_EQ(held.path, Native(folder)) << c.name;
        ExpectOwnFolder(held, c.name);
        // What lay there is gone, all of it; what a link pointed at is not.
        EXPECT_EQ(Names(dir.path()).size(), 6u) << c.name << ": outside, the folder, 4 taken";
        for (const std::string& other : taken) {
            // Each taken name still holds exactly its own file, so nothing was renamed over it or
            // moved into it.
            EXPECT_EQ(Names(other), std::vector<std::string>{"theirs"}) << c.name;
        }
        EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.txt"}) << c.name;
        EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "keep") << c.name;
    }
}

// A folder already owned by the run's user stays in place with its files. Its mode 0755 is
// tightened to 0700, which StatOf then reads.
TEST(PrivateFolderTest, AnOwnFolderIsKeptWithItsFiles) {
    TempDir dir;
    std::string folder = dir / "lksupdate";
    platform::CreateDir(folder.c_str());
    ASSERT_TRUE(WriteFileBytes(folder + "\\fetched.zip", "kept"));
    ASSERT_EQ(chmod(Native(folder).c_str(), 0755), 0);

    platform::PrivateFolder held;
    std::string reason;
    ASSERT_TRUE(platform::OpenPrivateFolder(folder.c_str(), &held, &reason)) << reason;
    EXPECT_TRUE(held.asAsked);
    EXPECT_EQ(held.name, "lksupdate");
    EXPECT_EQ(ReadFileBytes(folder + "\\fetched.zip"), "kept");
    EXPECT_EQ(StatOf(held.folder).st_mode & 07777, 0700u);
}

// After the check, the name is swapped for a link to another user's folder:
// the run goes on in its own.
TEST(PrivateFolderTest, TheHeldFolderTakesTheRunsFilesAfterASwap) {
    TempDir dir;
    std::string attacker = dir / "attacker";
    platform::CreateDir(attacker.c_str());
    ASSERT_TRUE(WriteFileBytes(attacker + "\\codelist.txt", "planted"));
    std::string folder = dir / "lksupdate";
    platform::PrivateFolder held;
    std::string reason;
    ASSERT_TRUE(platform::OpenPrivateFolder(folder.c_str(), &held, &reason)) << reason;
    ASSERT_EQ(symlink(Native(attacker).c_str(), Native(dir / "link").c_str()), 0);
    // RENAME_EXCHANGE trades the two names in a single step. lksupdate now resolves to the other
    // user's folder, while the held folder lies at dir/link.
    ASSERT_EQ(renameat2(AT_FDCWD, Native(folder).c_str(), AT_FDCWD, Native(dir / "link").c_str(),
                        RENAME_EXCHANGE),
              0);

    platform::File file;
    // The read must fail, because codelist.txt exists only in the other user's folder; finding it
    // would mean the handle followed the name.
    EXPECT_FALSE(held.folder.OpenFile("codelist.txt", platform::File::Mode::ReadDenyWrite, &file));
    ASSERT_TRUE(held.folder.OpenFile("codelist.txt", platform::File::Mode::CreateAlways, &file));
    ASSERT_TRUE(file.Write("own", 3));
    ASSERT_TRUE(file.Close());
    // The other user's file is unchanged, and the write shows up under dir/link, where the held
    // folder now lies.
    EXPECT_EQ(ReadFileBytes(attacker + "\\codelist.txt"), "planted");
    EXPECT_EQ(ReadFileBytes(dir / "link\\codelist.txt"), "own");
}

// Another user renames ready-made folders into the name as fast as it is
// freed: every run still gets a folder of its own, never theirs.
TEST(PrivateFolderTest, ASquatterRacingForTheNameNeverGivesTheRunItsFolder) {
    TempDir dir;
    std::string folder = dir / "lksupdate";
    std::string parent = Native(dir.path());
    std::atomic<bool> stop{false};
    std::atomic<int> squatted{0};
    std::thread squatter([&] {
        int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        for (int n = 0; fd >= 0 && !stop.load(); ++n) {
            std::string ready = "ready." + std::to_string(n);
            // A ready.N name that cannot be made is skipped, and the loop moves on to N+1.
            if (mkdirat(fd, ready.c_str(), 0777) != 0) {
                continue;
            }
            int planted = openat(fd, (ready + "/planted").c_str(), O_WRONLY | O_CREAT, 0666);
            if (planted >= 0) {
                close(planted);
            }
            // mkdirat's mode is reduced by the umask; fchmodat sets 0777 exactly, so the squatting
            // folder is writable by all.
            fchmodat(fd, ready.c_str(), 0777, 0);
            // RENAME_NOREPLACE succeeds only while the name is free, so the squatter never
            // replaces a run's folder; it only refills the name once the folder has been removed.
            // A failed rename cleans up its ready folder so they do not pile up.
            if (renameat2(fd, ready.c_str(), fd, "lksupdate", RENAME_NOREPLACE) == 0) {
                squatted.fetch_add(1);
            } else {
                unlinkat(fd, (ready + "/planted").c_str(), 0);
                unlinkat(fd, ready.c_str(), AT_REMOVEDIR);
            }
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    // The squatter holds the name before the first run starts.
    for (int spin = 0; squatted.load() == 0 && spin < 100000000; ++spin) {
        std::this_thread::yield();
    }
    ASSERT_GT(squatted.load(), 0);
    for (int run = 0; run < 30; ++run) {
        platform::PrivateFolder held;
        std::string reason;
        bool ok = platform::OpenPrivateFolder(folder.c_str(), &held, &reason);
        EXPECT_TRUE(ok) << "run " << run << ": " << reason;
        if (!ok) {
            break;
        }
        ExpectOwnFolder(held, "run " + std::to_string(run));
        // The run ends and frees the name for the squatter again.
        held.folder.Close();
        // Removing the tree by name through the held parent frees lksupdate for the squatter's
        // next rename.
        EXPECT_TRUE(held.parent.RemoveTree(held.name));
    }
    // The squatter checks `stop` on every turn, so join returns after its current attempt.
    stop = true;
    squatter.join();
}

TEST(PrivateFolderTest, AParentOthersMayRenameInSendsTheFolderToTheRefuge) {
    uid_t uid;
    gid_t gid;
    if (!OtherUser(&uid, &gid)) {
        GTEST_SKIP() << "needs root and the user lkstest";
    }
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool refuge;
    };
    // The refuge is expected whenever someone other than the run's user may rename entries in the
    // parent: a parent writable by others without the sticky bit, or one owned by another user,
    // who may rename entries even in a sticky folder. Root's 01777 parent keeps the folder in
    // place.
    const Case cases[] = {
        {"root's, 0755", 0755, false, false},
        {"sticky and writable by all, as /var/tmp", 01777, false, false},
        {"writable by all", 0777, false, true},
        {"writable by the group", 0775, false, true},
        {"another user's", 0755, true, true},
        {"another user's, sticky", 01777, true, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string parent = dir / "temp";
        platform::CreateDir(parent.c_str());
        ASSERT_EQ(chmod(Native(parent).c_str(), c.mode), 0);
        if (c.otherOwner) {
            GiveAway(parent);
        }
        platform::CreateDir((dir / "cache").c_str());
        platform::SetPrivateFolderRefuge(Native(dir / "cache\\lksupdate"));

        platform::PrivateFolder held;
        std::string reason;
        ASSERT_TRUE(platform::OpenPrivateFolder((parent + "\\lksupdate").c_str(), &held, &reason))
            << c.name << ": " << reason;
        ExpectOwnFolder(held, c.name);
        EXPECT_EQ(held.asAsked, !c.refuge) << c.name;
        // In the refuge its name tells where it was asked for.
        std::string inRefuge =
            dir / "cache\\lksupdate\\" + platform::RefugeNameOf(parent + "\\lksupdate");
        EXPECT_EQ(held.path, Native(c.refuge ? inRefuge : parent + "\\lksupdate")) << c.name;
        if (c.refuge) {
            struct stat st {};
            ASSERT_EQ(lstat(Native(dir / "cache\\lksupdate").c_str(), &st), 0);
            // The refuge folder is itself made with mode 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
            // Nothing is left at the asked name in the parent once the folder goes to the refuge.
            EXPECT_TRUE(Names(parent).empty()) << c.name;
        }
    }
    platform::SetPrivateFolderRefuge("/var/cache/lksupdate");
}

TEST(PrivateFolderTest, NoFolderComesWithAReasonNamingTheFolderAndItsOwner) {
    uid_t uid;
    gid_t gid;
    if (!OtherUser(&uid, &gid)) {
        GTEST_SKIP() << "needs root and the user lkstest";
    }
    TempDir dir;
    std::string parent = dir / "temp";
    platform::CreateDir(parent.c_str());
    // Root's parent at 0777 forces the refuge, and the refuge's parent belongs to lkstest, so both
    // places are refused. The reason must therefore name both folders and that owner.
    ASSERT_EQ(chmod(Native(parent).c_str(), 0777), 0);
    // The refuge's own parent is another user's: no safe place is left.
    std::string cache = dir / "cache";
    platform::CreateDir(cache.c_str());
    GiveAway(cache);
    platform::SetPrivateFolderRefuge(Native(cache + "\\lksupdate"));

    platform::PrivateFolder held;
    std::string reason;
    EXPECT_FALSE(platform::OpenPrivateFolder((parent + "\\lksupdate").c_str(), &held, &reason));
    EXPECT_NE(reason.find(Native(parent)), std::string::npos) << reason;
    EXPECT_NE(reason.find(Native(cache)), std::string::npos) << reason;
    EXPECT_NE(reason.find("lkstest"), std::string::npos) << reason;
    EXPECT_FALSE(held.folder.IsOpen());
    // The refused refuge folder is never created.
    EXPECT_FALSE(FileExists(cache + "\\lksupdate"));

    // A parent that does not exist also fails, with a reason that names that parent.
    std::string missing = dir / "missing\\lksupdate";
    EXPECT_FALSE(platform::OpenPrivateFolder(missing.c_str(), &held, &reason));
    EXPECT_NE(reason.find(Native(dir / "missing")), std::string::npos) << reason;
    platform::SetPrivateFolderRefuge("/var/cache/lksupdate");
}

#endif

}  // namespace
