// The updater's lock on POSIX. A lock belongs to its process, so each run
// is a child process of its own (as the unprivileged user lkstest where a run
// of another user is needed). Whatever another user puts at the lock's name,
// a run gets a lock of its own, meets every other run in one lock, or says
// why not.
#include "platform/instance_guard.h"
#include "platform/private_folder.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

constexpr int kPollMillis = 60000;  // bound for every wait on a child

std::string Native(const std::string& path) { return platform::NativePath(path.c_str()); }

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The unprivileged user, when the tests run as root.
bool TestUser(User* user) {
    struct passwd* entry = getpwnam("lkstest");
    if (geteuid() != 0 || !entry) {
        return false;
    }
    user->uid = entry->pw_uid;
    user->gid = entry->pw_gid;
    return true;
}

void Become(const User& user) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
        _exit(99);
    }
}

void GiveTo(const std::string& path, const User& user) {
    ASSERT_EQ(lchown(Native(path).c_str(), user.uid, user.gid), 0) << path;
}

// Reads until the child closes its end: false when `limit` ms pass first.
bool ReadAll(int fd, std::string* text) {
    char buffer[512];
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, kPollMillis) != 1) {
            return false;
        }
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return got == 0;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
}

struct Outcome {
    int status = -1;  // 0: it holds the lock; 7: another run does; 10: no lock, `failure` says why
    std::string failure;
    std::string holder;  // on 7, the process the lock file names
};

// One run's AcquireUpdaterGuard for the lock file `lock`, as `user` (root
// when null), with the refuge at `refuge`.
Outcome RunUpdater(const std::string& lock, const std::string& refuge, const User* user = nullptr) {
    Outcome run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (user) {
            Become(*user);
        }
        platform::SetPrivateFolderRefuge(Native(refuge));
        SetUpdaterGuardPath(Native(lock));
        std::string failure;
        bool held = AcquireUpdaterGuard(&failure);
        std::string said = failure + '\0' + UpdaterGuardHolder();
        ssize_t wrote = write(out[1], said.data(), said.size());
        _exit(wrote != static_cast<ssize_t>(said.size()) ? 98
              : held                                     ? 0
              : failure.empty()                          ? 7
                                                         : 10);
    }
    close(out[1]);
    bool ended = child > 0 && ReadAll(out[0], &run.failure);
    close(out[0]);
    size_t end = run.failure.find('\0');
    if (end != std::string::npos) {
        run.holder = run.failure.substr(end + 1);
        run.failure.resize(end);
    }
    if (child > 0 && !ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && ended && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// Holds the lock of an existing file as another run would: its own open file.
class HeldLock {
public:
    explicit HeldLock(const std::string& path)
        : m_fd(open(Native(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~HeldLock() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Locked() const { return m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd;
};

struct stat LstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(Native(path).c_str(), &st), 0) << path;
    return st;
}

void ExpectLockFileOf(const std::string& path, uid_t uid) {
    struct stat st = LstatOf(path);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    EXPECT_EQ(st.st_uid, uid) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
}

// A folder every user may write, with the sticky bit, as /var/tmp.
std::string SharedFolder(const TempDir& dir) {
    std::string shared = dir / "shared";
    EXPECT_TRUE(platform::CreateDir(shared.c_str()));
    EXPECT_EQ(chmod(Native(shared).c_str(), 01777), 0);
    return shared;
}

// lkstest puts a link to `victim` at the lock's name whenever the name is
// free, and says so with a byte on its output, until it is killed.
class Squatter {
public:
    Squatter(const std::string& folder, const std::string& victim, const User& user) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(out[0]);
            Become(user);
            Squat(Native(folder), Native(victim), out[1]);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~Squatter() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            close(m_out);
        }
    }
    // Waits, bounded, until the squatter holds the name again.
    bool Squatted() const {
        char byte = 0;
        struct pollfd ready = {m_out, POLLIN, 0};
        return poll(&ready, 1, kPollMillis) == 1 && read(m_out, &byte, 1) == 1;
    }

private:
    [[noreturn]] static void Squat(const std::string& folder, const std::string& victim, int out) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char ready[32];
        for (unsigned n = 0; fd >= 0; ++n) {
            snprintf(ready, sizeof ready, "ready.%u", n);
            if (symlinkat(victim.c_str(), fd, ready) != 0) {
                continue;
            }
            // One call a turn: the name is taken the moment it is free.
            while (renameat2(fd, ready, fd, "lksupdate.lock", RENAME_NOREPLACE) != 0) {
            }
            if (write(out, "s", 1) != 1) {
                break;
            }
        }
        _exit(0);
    }

    pid_t m_pid = -1;
    int m_out = -1;
};

// Where the lock file `lock` lies when it goes to the refuge `refuge`.
std::string InRefuge(const std::string& refuge, const std::string& lock) {
    return refuge + "\\" + platform::RefugeNameOf(Native(lock));
}

TEST(UpdaterLockTest, ASquatterRacingForTheNameNeverStopsARun) {
    User user;
    if (!TestUser(&user)) {
        GTEST_SKIP() << "needs root and the user lkstest";
    }
    TempDir dir;
    std::string shared = SharedFolder(dir);
    std::string lock = shared + "\\lksupdate.lock";
    std::string victim = dir / "victim.txt";
    ASSERT_TRUE(WriteFileBytes(victim, "victim"));
    Squatter squatter(shared, victim, user);
    for (int run = 0; run < 30; ++run) {
        ASSERT_TRUE(squatter.Squatted()) << "run " << run;
        ASSERT_TRUE(S_ISLNK(LstatOf(lock).st_mode)) << "run " << run;
        Outcome result = RunUpdater(lock, dir / "cache\\lksupdate");
        ASSERT_EQ(result.status, 0) << "run " << run << ": " << result.failure;
        ExpectLockFileOf(lock, 0);
        // The run ends and its lock file goes: the name is free again.
        ASSERT_EQ(unlink(Native(lock).c_str()), 0);
    }
    EXPECT_EQ(ReadFileBytes(victim), "victim");
    EXPECT_EQ(LstatOf(victim).st_uid, 0u);
}

// A run that finds the lock held names the process whose id the lock file
// holds; digits that no process id can be name nobody.
TEST(UpdaterLockTest, ABusyLockNamesTheProcessItsFileHolds) {
    TempDir dir;
    std::string lock = dir / "lksupdate.lock";
    std::string refuge = dir / "cache\\lksupdate";
    ASSERT_EQ(RunUpdater(lock, refuge).status, 0);  // leaves the lock file
    HeldLock other(lock);
    ASSERT_TRUE(other.Locked());
    const struct {
        const char* written;
        const char* holder;
    } cases[] = {
        {"4242\n", "4242"},
        {"4242", "4242"},
        {"2147483647\n", "2147483647"},
        {"4242 and more", "4242"},
        {"", ""},
        {"\n", ""},
        {"x4242\n", ""},
        {"-4242\n", ""},
        {"2147483648\n", ""},
        {"99999999999999999999999", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(lock, c.written));
        Outcome busy = RunUpdater(lock, refuge);
        EXPECT_EQ(busy.status, 7) << c.written << ": " << busy.failure;
        EXPECT_EQ(busy.holder, c.holder) << c.written;
    }
}

// A user who is not root may not move root's folder from the lock's name in
// a sticky folder: the lock goes to the refuge, when that user can have it,
// and a run that took the lock beside the folder later still meets a run
// that holds the refuge's.
TEST(UpdaterLockTest, AnEntryTheUserMayNotMoveSendsTheLockToTheRefuge) {
    User user;
    if (!TestUser(&user)) {
        GTEST_SKIP() << "needs root and the user lkstest";
    }
    TempDir dir;
    std::string shared = SharedFolder(dir);
    std::string lock = shared + "\\lksupdate.lock";
    ASSERT_TRUE(platform::CreateDir(lock.c_str()));
    std::string cache = dir / "cache";
    ASSERT_TRUE(platform::CreateDir(cache.c_str()));
    std::string refuge = cache + "\\lksupdate";

    // The refuge lies in root's folder: there is no lock to be had.
    Outcome refused = RunUpdater(lock, refuge, &user);
    EXPECT_EQ(refused.status, 10);
    EXPECT_NE(refused.failure.find(Native(lock) + " belongs to root (uid 0)"), std::string::npos)
        << refused.failure;
    EXPECT_NE(refused.failure.find(Native(cache)), std::string::npos) << refused.failure;

    GiveTo(cache, user);
    Outcome moved = RunUpdater(lock, refuge, &user);
    ASSERT_EQ(moved.status, 0) << moved.failure;
    ExpectLockFileOf(InRefuge(refuge, lock), user.uid);
    EXPECT_TRUE(S_ISDIR(LstatOf(lock).st_mode)) << "root's folder stays";

    // Root's folder gone, the name is free: a run takes the lock beside the
    // folder, but not while another run holds the refuge's.
    ASSERT_EQ(rmdir(Native(lock).c_str()), 0);
    {
        HeldLock other(InRefuge(refuge, lock));
        ASSERT_TRUE(other.Locked());
        Outcome busy = RunUpdater(lock, refuge, &user);
        EXPECT_EQ(busy.status, 7) << busy.failure;
        EXPECT_EQ(busy.failure, "");
    }
    Outcome beside = RunUpdater(lock, refuge, &user);
    EXPECT_EQ(beside.status, 0) << beside.failure;
    ExpectLockFileOf(lock, user.uid);
}

// Where others may rename what is in the folder above, the working folder
// goes to the refuge, and the lock with it.
TEST(UpdaterLockTest, AParentOthersMayRenameInPutsTheLockInTheRefuge) {
    TempDir dir;
    std::string writable = dir / "writable";
    ASSERT_TRUE(platform::CreateDir(writable.c_str()));
    ASSERT_EQ(chmod(Native(writable).c_str(), 0777), 0);
    std::string refuge = dir / "cache\\lksupdate";
    ASSERT_TRUE(platform::CreateDir((dir / "cache").c_str()));

    Outcome run = RunUpdater(writable + "\\lksupdate.lock", refuge);
    ASSERT_EQ(run.status, 0) << run.failure;
    ExpectLockFileOf(InRefuge(refuge, writable + "\\lksupdate.lock"), geteuid());
    EXPECT_EQ(LstatOf(refuge).st_mode & 07777, 0700u);
    struct stat st {};
    EXPECT_NE(lstat(Native(writable + "\\lksupdate.lock").c_str(), &st), 0);
}

}  // namespace

// Two installations whose temporary folders have one name in two folders
// that send them to the refuge never meet there: each has a lock of its own.
TEST(UpdaterLockTest, LocksOfOneNameFromTwoPlacesAreTwoLocksInTheRefuge) {
    TempDir dir;
    std::string refuge = dir / "cache\\lksupdate";
    ASSERT_TRUE(platform::CreateDir((dir / "cache").c_str()));
    std::string locks[2];
    for (int i = 0; i < 2; ++i) {
        std::string writable = dir / ("writable" + std::to_string(i));
        ASSERT_TRUE(platform::CreateDir(writable.c_str()));
        ASSERT_EQ(chmod(Native(writable).c_str(), 0777), 0);
        locks[i] = writable + "\\lksupdate.lock";
    }
    ASSERT_NE(InRefuge(refuge, locks[0]), InRefuge(refuge, locks[1]));
    ASSERT_EQ(RunUpdater(locks[0], refuge).status, 0);  // makes the refuge
    HeldLock first(InRefuge(refuge, locks[0]));
    ASSERT_TRUE(first.Locked());
    Outcome same = RunUpdater(locks[0], refuge);
    EXPECT_EQ(same.status, 7) << same.failure;
    Outcome other = RunUpdater(locks[1], refuge);
    EXPECT_EQ(other.status, 0) << other.failure;
}
