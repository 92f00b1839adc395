#include "platform/instance_guard.h"

#include "platform/folder_native.h"
#include "platform/decimal_text.h"
#include "platform/lock_file_posix.h"
#include "platform/private_folder.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
std::string g_holder;  // what the lock file held by another run says of it

// The holder writes its process id into its lock file, for a run that finds
// it busy to name; a file of another user's that cannot be read names nobody.
// A lock file taken over from an earlier run is open for reading only: it is
// opened again for writing, through the held folder, and written only when
// that is the locked file itself.
void WriteHolder(const platform::Folder& folder, const std::string& name, int locked) {
    int folderFd = static_cast<int>(platform::detail::NativeHandleOf(folder));
    platform::UniqueFd fd(openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat written {};
    struct stat held {};
    if (!fd || fstat(static_cast<int>(fd.get()), &written) != 0 || fstat(locked, &held) != 0 ||
        written.st_dev != held.st_dev || written.st_ino != held.st_ino) {
        return;
    }
    std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(static_cast<int>(fd.get()), 0) == 0) {
        ssize_t put = pwrite(static_cast<int>(fd.get()), text.data(), text.size(), 0);
        (void)put;  // only a help for the one who finds it busy
    }
}

std::string ReadHolder(const platform::Folder& folder, const std::string& name) {
    platform::File file;
    char text[24] = {};
    if (!folder.OpenFile(name, platform::File::Mode::ReadDenyWrite, &file)) {
        return std::string();
    }
    long got = file.Read(text, sizeof text - 1);
    std::string_view written(text, got > 0 ? static_cast<size_t>(got) : 0);
    std::string_view pid = written.substr(0, written.find_first_not_of("0123456789"));
    // Digits that no process id can be name nobody.
    return platform::ParseDecimal(pid, INT32_MAX) ? std::string(pid) : std::string();
}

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
    // The refuge's lock file for this path, whichever place took the first.
    std::string refugeName = platform::RefugeNameOf(path);
    std::string otherName = refugeName;
    if (taken == LockTaken::Unmovable && !inRefuge) {
        std::string unmovable = *failure + ", which this user may not move aside";
        if (!platform::OpenPrivateFolderRefuge(true, &other, failure)) {
            *failure = unmovable + ", and the refuge cannot be had: " + *failure;
            return UpdaterLockTaken::Failed;
        }
        std::swap(home, other);
        otherName = name;
        name = refugeName;
        taken = platform::TakeLockFile(home, name, &held->lock, failure);
        if (taken != LockTaken::Held) {
            *failure = unmovable + "; in the refuge: " + *failure;
        }
    } else if (taken == LockTaken::Held && !inRefuge) {
        platform::OpenPrivateFolderRefuge(false, &other, nullptr);
    }
    if (taken != LockTaken::Held) {
        if (taken == LockTaken::Busy) {
            g_holder = ReadHolder(home, name);
            return UpdaterLockTaken::Busy;
        }
        return UpdaterLockTaken::Failed;
    }
    // The same folder twice (a temporary folder in the refuge) is one place.
    if (other.IsOpen() && !SameFolder(home, other) &&
        platform::LockOwnLockFile(other, otherName, &held->other) == LockTaken::Busy) {
        held->lock.reset();
        g_holder = ReadHolder(other, otherName);
        return UpdaterLockTaken::Busy;
    }
    WriteHolder(home, name, static_cast<int>(held->lock.get()));
    if (held->other) {
        WriteHolder(other, otherName, static_cast<int>(held->other.get()));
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

std::string UpdaterGuardHolder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_holder;
}

namespace {

// The process /proc/locks names as holding a lock on the file `st` is, or
// empty when none is named there (no /proc, or the lock is gone).
std::string LockHolderOf(const struct stat& st) {
    FILE* locks = fopen("/proc/locks", "r");
    if (!locks) {
        return std::string();
    }
    char device[32];
    snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    std::string holder;
    char line[256];
    while (holder.empty() && fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        char kind[16], mode[16], access[16], where[64];
        long pid = 0;
        if (sscanf(line, "%*[^:]: %15s %15s %15s %ld %63s", kind, mode, access, &pid, where) == 5 &&
            strcmp(kind, "FLOCK") == 0 && strcmp(where, device) == 0) {
            holder = std::to_string(pid);
        }
    }
    fclose(locks);
    return holder;
}

// The user a process runs as; false when it cannot be told.
bool ProcessUser(const std::string& pid, uid_t* uid) {
    struct stat st {};
    if (pid.empty() || stat(("/proc/" + pid).c_str(), &st) != 0) {
        return false;
    }
    *uid = st.st_uid;
    return true;
}

platform::Folder g_installation;  // held locked while the process runs

}  // namespace

bool AcquireInstallationGuard(const std::string& installPath, std::string* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    holder->clear();
    if (g_installation.IsOpen()) {
        return true;
    }
    platform::Folder folder;
    if (!folder.Open(installPath.c_str(), true)) {
        return true;  // nothing there yet (a mirror's first run): nothing to meet in
    }
    int fd = static_cast<int>(platform::detail::NativeHandleOf(folder));
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        g_installation = std::move(folder);
        return true;
    }
    struct stat st {};
    uid_t user = 0;
    if (fstat(fd, &st) == 0) {
        *holder = LockHolderOf(st);
    }
    // Another user who is not root may open the folder and lock it, but never
    // keeps this user's updates away: the run goes on without the lock.
    if (ProcessUser(*holder, &user) && user != geteuid() && user != 0) {
        holder->clear();
        return true;
    }
    return false;
}
