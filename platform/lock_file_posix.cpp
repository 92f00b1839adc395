// Lock files on POSIX. The file that takes the lock's name is locked before
// it gets there, so a run that finds the user's own file at the name and
// cannot lock it knows that another run holds it.
#include "platform/lock_file_posix.h"

#include "platform/folder_native.h"
#include "platform/user_name_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A file system without renameat2's flags moves what lies at the name aside
// before the new file takes it, and a squatter quick enough takes the name in
// between: there the run gives up after this many turns.
constexpr int kTurnsWithoutFlags = 16;

int Fd(const Folder& folder) { return static_cast<int>(detail::NativeHandleOf(folder)); }

std::string PathOf(const Folder& folder, const std::string& name) {
    std::string path = folder.Path();
    return path == "/" ? path + name : path + "/" + name;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A regular file that only this user could have made and no one else may open.
bool IsPrivateFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// 0 when locked, EWOULDBLOCK when another open file holds the lock, else the error.
int TryLock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Opens `name` for locking when it is a regular file: never a FIFO, a device
// or a link.
UniqueFd OpenRegular(const Folder& folder, const std::string& name, struct stat* st) {
    struct stat there {};
    if (fstatat(Fd(folder), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(there.st_mode)) {
        return UniqueFd();
    }
    // O_NONBLOCK: a FIFO put there after the look does not stop the open.
    UniqueFd fd(openat(Fd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || fstat(fd.get(), st) != 0 || !SameFile(*st, there)) {
        return UniqueFd();
    }
    return fd;
}

// True when `name` is a private file of the user's that another process holds
// locked: another run's lock.
bool HeldByAnother(const Folder& folder, const std::string& name) {
    struct stat st {};
    UniqueFd fd = OpenRegular(folder, name, &st);
    return fd && IsPrivateFile(st) && TryLock(fd.get()) == EWOULDBLOCK;
}

std::string Failure(const std::string& path, int error) {
    return "the lock file " + path + ": " + std::strerror(error);
}

// A new lock file under a random name in `folder`, locked.
UniqueFd MakeFresh(const Folder& folder, const std::string& name, std::string* fresh,
                   std::string* reason) {
    std::string path = PathOf(folder, name);
    for (int collisions = 0; collisions < 16; ++collisions) {
        *fresh = detail::RandomName(name);
        if (fresh->empty()) {
            *reason = Failure(path, errno) + " (no random name for a new one)";
            return UniqueFd();
        }
        UniqueFd fd(openat(Fd(folder), fresh->c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST) {
            continue;
        }
        // Whatever the umask, the user may open it again.
        int error = !fd ? errno : fchmod(fd.get(), 0600) != 0 ? errno : TryLock(fd.get());
        if (error == 0) {
            return fd;
        }
        if (fd) {
            unlinkat(Fd(folder), fresh->c_str(), 0);
        }
        *reason = Failure(path, error);
        return UniqueFd();
    }
    *reason = "the lock file " + path + ": every random name tried for a new one was taken";
    return UniqueFd();
}

enum class Step {
    Placed,      // the new file has the name
    Taken,       // something lies at the name
    Swapped,     // the new file has the name; what lay there has the new file's old name
    MovedAside,  // what lay there has another name; the name is free
    Freed,       // nothing lies at the name any more
    NoFlags,     // the file system swaps no names in one step
    Refused,     // what lies there is not this user's to move
    Failed,
};

Step AfterError() {
    switch (errno) {
        case EEXIST:
        case ENOTEMPTY: return Step::Taken;
        case ENOENT: return Step::Freed;
        case EPERM:
        case EACCES: return Step::Refused;
        case EINVAL:
        case ENOSYS: return Step::NoFlags;
        default: return Step::Failed;
    }
}

// Gives `fresh` the name `name`, never over anything.
Step Place(const Folder& folder, const std::string& fresh, const std::string& name) {
    int fd = Fd(folder);
#ifdef RENAME_NOREPLACE
    if (renameat2(fd, fresh.c_str(), fd, name.c_str(), RENAME_NOREPLACE) == 0) {
        return Step::Placed;
    }
    Step step = AfterError();
    if (step != Step::NoFlags) {
        return step == Step::Taken ? step : Step::Failed;
    }
#endif
    // A second name, which a link never puts over another; then the first goes.
    if (linkat(fd, fresh.c_str(), fd, name.c_str(), 0) != 0) {
        return errno == EEXIST ? Step::Taken : Step::Failed;
    }
    unlinkat(fd, fresh.c_str(), 0);
    return Step::Placed;
}

// Swaps `fresh` with what lies at `name`.
Step SwapIn(const Folder& folder, const std::string& fresh, const std::string& name) {
#ifdef RENAME_EXCHANGE
    int fd = Fd(folder);
    if (renameat2(fd, fresh.c_str(), fd, name.c_str(), RENAME_EXCHANGE) == 0) {
        return Step::Swapped;
    }
    Step step = AfterError();
    return step == Step::Taken ? Step::Failed : step;
#else
    (void)folder, (void)fresh, (void)name;
    return Step::NoFlags;
#endif
}

Step MoveAside(const Folder& folder, const std::string& name, const std::string& aside) {
    if (aside.empty()) {
        return Step::Failed;
    }
    int fd = Fd(folder);
    return renameat(fd, name.c_str(), fd, aside.c_str()) == 0 ? Step::MovedAside : AfterError();
}

}  // namespace

LockTaken LockOwnLockFile(const Folder& folder, const std::string& name, UniqueFd* lock) {
    struct stat st {};
    UniqueFd fd = OpenRegular(folder, name, &st);
    // One name only: with another it could be a file of some other use, which
    // another program may hold locked.
    if (!fd || !IsPrivateFile(st) || st.st_nlink != 1) {
        return LockTaken::Failed;
    }
    int error = TryLock(fd.get());
    if (error != 0) {
        return error == EWOULDBLOCK ? LockTaken::Busy : LockTaken::Failed;
    }
    *lock = std::move(fd);
    return LockTaken::Held;
}

LockTaken TakeLockFile(const Folder& folder, const std::string& name, UniqueFd* lock,
                       std::string* reason) {
    LockTaken own = LockOwnLockFile(folder, name, lock);
    if (own != LockTaken::Failed) {
        return own;
    }
    std::string path = PathOf(folder, name);
    std::string fresh;
    UniqueFd made = MakeFresh(folder, name, &fresh, reason);
    if (!made) {
        return LockTaken::Failed;
    }
    int fd = Fd(folder);
    // With renameat2's flags a turn ends without an answer only when the
    // owner of what lay at the name removed it between the two calls.
    for (int turnsWithoutFlags = 0;;) {
        std::string displaced = fresh;
        Step step = Place(folder, fresh, name);
        if (step == Step::Taken) {
            step = SwapIn(folder, fresh, name);
        }
        if (step == Step::NoFlags) {
            displaced = detail::RandomName(name);
            step = ++turnsWithoutFlags > kTurnsWithoutFlags ? Step::Failed
                                                            : MoveAside(folder, name, displaced);
        }
        int error = errno;
        switch (step) {
            case Step::Placed: *lock = std::move(made); return LockTaken::Held;
            case Step::Freed: continue;
            case Step::Swapped:
            case Step::MovedAside:
                if (HeldByAnother(folder, displaced)) {
                    // Another run's lock, put there since the look: it goes
                    // back, over the new file when that took its place.
                    renameat(fd, displaced.c_str(), fd, name.c_str());
                    if (step == Step::MovedAside) {
                        unlinkat(fd, fresh.c_str(), 0);
                    }
                    return LockTaken::Busy;
                }
                folder.RemoveTree(displaced);
                if (step == Step::Swapped) {
                    *lock = std::move(made);
                    return LockTaken::Held;
                }
                continue;  // the name is free: the new file takes it next turn
            case Step::Refused: {
                unlinkat(fd, fresh.c_str(), 0);
                struct stat st {};
                *reason = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                              ? "the lock file " + path + " belongs to " + UserNameOf(st.st_uid)
                              : Failure(path, error);
                return LockTaken::Unmovable;
            }
            default:
                unlinkat(fd, fresh.c_str(), 0);
                *reason = turnsWithoutFlags > kTurnsWithoutFlags
                              ? "the lock file " + path + ": taken again each time it was freed"
                              : Failure(path, error);
                return LockTaken::Failed;
        }
    }
}

}  // namespace platform
