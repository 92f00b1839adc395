#include "platform/instance_guard.h"

#include "platform/folder_native.h"
#include "platform/lock_file_posix.h"
#include "platform/private_folder.h"

#include <mutex>
#include <sys/stat.h>

namespace {

enum class UpdaterLockTaken { Held, Busy, Failed };

// The open lock files that hold the guard.
struct UpdaterLock {
    platform::UniqueFd lock;
    platform::UniqueFd other;  // the lock file of the other place, when there is one
};

std::mutex g_mutex;
std::string g_path = "/var/tmp/lksupdate.lock";
UpdaterLock g_lock;

bool SameFolder(const platform::Folder& a, const platform::Folder& b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(static_cast<int>(platform::detail::NativeHandleOf(a)), &sa) == 0 &&
           fstat(static_cast<int>(platform::detail::NativeHandleOf(b)), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Every run for one temporary folder must meet the others in one lock file,
// whichever place each chose. The place follows the working folder, which
// depends only on the folder above it. A run that could not move another
// user's entry from the name beside the folder locks the refuge's file
// instead, and then the one beside as well when it has become the user's
// own; a run that locked the file beside also locks the refuge's when one is
// there. Each locks its own place before it looks at the other's, so of two
// runs at least one finds the other's lock held.
UpdaterLockTaken TakeUpdaterLock(const std::string& path, UpdaterLock* held, std::string* failure) {
    using platform::LockTaken;
    platform::Folder home;
    std::string name;
    bool inRefuge = false;
    if (!platform::OpenPrivateFolderHome(path.c_str(), &home, &name, &inRefuge, failure)) {
        *failure = "the lock file " + path + ": " + *failure;
        return UpdaterLockTaken::Failed;
    }
    LockTaken taken = platform::TakeLockFile(home, name, &held->lock, failure);
    platform::Folder other;
    if (taken == LockTaken::Unmovable && !inRefuge) {
        std::string unmovable = *failure + ", which this user may not move aside";
        if (!platform::OpenPrivateFolderRefuge(true, &other, failure)) {
            *failure = unmovable + ", and the refuge cannot be had: " + *failure;
            return UpdaterLockTaken::Failed;
        }
        std::swap(home, other);
        taken = platform::TakeLockFile(home, name, &held->lock, failure);
        if (taken != LockTaken::Held) {
            *failure = unmovable + "; in the refuge: " + *failure;
        }
    } else if (taken == LockTaken::Held && !inRefuge) {
        platform::OpenPrivateFolderRefuge(false, &other, nullptr);
    }
    if (taken != LockTaken::Held) {
        return taken == LockTaken::Busy ? UpdaterLockTaken::Busy : UpdaterLockTaken::Failed;
    }
    // The same folder twice (a temporary folder in the refuge) is one place.
    if (other.IsOpen() && !SameFolder(home, other) &&
        platform::LockOwnLockFile(other, name, &held->other) == LockTaken::Busy) {
        held->lock.reset();
        return UpdaterLockTaken::Busy;
    }
    failure->clear();
    return UpdaterLockTaken::Held;
}

}  // namespace

void SetUpdaterGuardPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = path;
}

bool AcquireUpdaterGuard(std::string* failure) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string reason;
    // Kept open for the life of the process: the lock goes with it.
    UpdaterLockTaken taken =
        g_lock.lock ? UpdaterLockTaken::Held : TakeUpdaterLock(g_path, &g_lock, &reason);
    // Anything but another holder is told, naming the file: a run that
    // cannot make its lock must not read as one that waits for another.
    if (failure) {
        *failure = taken == UpdaterLockTaken::Failed ? reason : std::string();
    }
    return taken == UpdaterLockTaken::Held;
}
