// The working folder on POSIX: judged on the descriptor it is then held by,
// and put in place by one rename (Linux renameat2) instead of a loop of
// looks and removals that another user could outlast.
#include "platform/folder_native.h"
#include "platform/private_folder.h"
#include "platform/user_name_posix.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string g_refuge = "/var/cache/lksupdate";

// The most entries a kept working folder may hold, and a displaced one.
constexpr size_t kKeptEntryLimit = 1000000;

int Fd(const Folder& folder) { return static_cast<int>(detail::NativeHandleOf(folder)); }

std::string SystemError(int error) { return std::strerror(error); }

// A folder in which no one but root and the running user can rename, replace
// or remove an entry the running user owns.
bool KeepsEntriesSafe(const struct stat& st) {
    bool trustedOwner = st.st_uid == 0 || st.st_uid == geteuid();
    bool othersWrite = (st.st_mode & 022) != 0;
    return S_ISDIR(st.st_mode) && trustedOwner && (!othersWrite || (st.st_mode & S_ISVTX) != 0);
}

bool IsOwnFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The existing folder `name` in `parent`, when it passes as the user's own.
bool KeepExisting(const Folder& parent, const std::string& name, Folder* out) {
    struct stat st {};
    if (!parent.OpenFolder(name, out) || fstat(Fd(*out), &st) != 0 || !IsOwnFolder(st) ||
        !detail::HoldsOnlyPlainEntries(*out, kKeptEntryLimit)) {
        out->Close();
        return false;
    }
    fchmod(Fd(*out), 0700);
    return true;
}

// A new empty folder of the user's own under a random name in `parent`, held.
bool MakeFresh(const Folder& parent, const std::string& stem, std::string* name, Folder* out,
               std::string* reason) {
    for (int collisions = 0; collisions < 16; ++collisions) {
        *name = detail::RandomName(stem);
        if (name->empty()) {
            *reason = "no random name could be had: " + SystemError(errno);
            return false;
        }
        if (mkdirat(Fd(parent), name->c_str(), 0700) == 0) {
            struct stat st {};
            if (parent.OpenFolder(*name, out) && fstat(Fd(*out), &st) == 0 && IsOwnFolder(st)) {
                return true;
            }
            *reason = parent.Path() + "/" + *name + ": the folder just made is not the one opened";
            return false;
        }
        if (errno != EEXIST) {
            *reason = parent.Path() + ": no folder can be made in it: " + SystemError(errno);
            return false;
        }
    }
    *reason = parent.Path() + ": every random name tried was taken";
    return false;
}

// Renames `fresh` to `name`, taking the place of what lies there (which then
// has the name `fresh`). Sets `displaced` when something was there.
bool PutInPlace(const Folder& parent, const std::string& fresh, const std::string& name,
                bool* displaced) {
    *displaced = false;
#ifdef RENAME_EXCHANGE
    if (renameat2(Fd(parent), fresh.c_str(), Fd(parent), name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST &&
        renameat2(Fd(parent), fresh.c_str(), Fd(parent), name.c_str(), RENAME_EXCHANGE) == 0) {
        *displaced = true;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;  // taken or gone in between, or not allowed: the fresh name stays
    }
#endif
    // A file system without those flags: what lies there is moved aside first.
    std::string aside = detail::RandomName(name);
    if (!aside.empty() && renameat(Fd(parent), name.c_str(), Fd(parent), aside.c_str()) == 0) {
        parent.RemoveTree(aside, kKeptEntryLimit);
    }
    return renameat(Fd(parent), fresh.c_str(), Fd(parent), name.c_str()) == 0;
}

// Opens or makes `name` in the held, safe folder `parent`.
bool HoldIn(Folder parent, const std::string& name, PrivateFolder* out, std::string* reason) {
    Folder folder;
    std::string fresh;
    bool displaced = false;
    std::string placed = name;
    if (!KeepExisting(parent, name, &folder)) {
        if (!MakeFresh(parent, name, &fresh, &folder, reason)) {
            return false;
        }
        struct stat held {};
        struct stat there {};
        if (!PutInPlace(parent, fresh, name, &displaced)) {
            placed = fresh;
        } else if (fstat(Fd(folder), &held) != 0 ||
                   fstatat(Fd(parent), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                   !SameFile(held, there)) {
            *reason = parent.Path() + "/" + name + ": changed by someone else (owner " +
                      UserNameOf(there.st_uid) + ") while it was put in place";
            return false;
        }
        if (displaced) {
            // What lay there now has the random name: gone, without following anything.
            parent.RemoveTree(fresh, kKeptEntryLimit);
        }
    }
    out->path = parent.Path() == "/" ? "/" + placed : parent.Path() + "/" + placed;
    out->name = placed;
    out->asAsked = placed == name;
    out->folder = std::move(folder);
    out->parent = std::move(parent);
    return true;
}

bool OpenParent(const std::string& path, Folder* parent, std::string* name, std::string* reason) {
    std::string folder;
    if (!detail::SplitParent(path.c_str(), &folder, name)) {
        *reason = path + ": not a folder's path";
        return false;
    }
    if (!parent->Open(folder.c_str(), true)) {
        *reason = folder + ": cannot be opened: " + SystemError(errno);
        return false;
    }
    return true;
}

}  // namespace

bool OpenPrivateFolderRefuge(bool create, Folder* out, std::string* reason) {
    if (!create) {
        return out->Open(g_refuge.c_str());
    }
    Folder refugeParent;
    std::string refugeName;
    struct stat st {};
    PrivateFolder refuge;
    if (!OpenParent(g_refuge, &refugeParent, &refugeName, reason)) {
        return false;
    }
    if (fstat(Fd(refugeParent), &st) != 0 || !KeepsEntriesSafe(st)) {
        *reason = refugeParent.Path() + " (owner " + UserNameOf(st.st_uid) +
                  "), where the refuge " + g_refuge + " lies, lets others rename what is in it";
        return false;
    }
    if (!HoldIn(std::move(refugeParent), refugeName, &refuge, reason)) {
        return false;
    }
    *out = std::move(refuge.folder);
    return true;
}

bool OpenPrivateFolderHome(const char* path, Folder* home, std::string* name, bool* inRefuge,
                           std::string* reason) {
    Folder parent;
    struct stat st {};
    if (!OpenParent(path ? path : "", &parent, name, reason)) {
        return false;
    }
    if (fstat(Fd(parent), &st) != 0) {
        *reason = parent.Path() + ": " + SystemError(errno);
        return false;
    }
    *inRefuge = !KeepsEntriesSafe(st);
    if (!*inRefuge) {
        *home = std::move(parent);
        return true;
    }
    // Others could rename what is put there: it goes to the refuge.
    *name = RefugeNameOf(path ? path : "");
    std::string why;
    if (!OpenPrivateFolderRefuge(true, home, &why)) {
        *reason = parent.Path() + " (owner " + UserNameOf(st.st_uid) +
                  ") lets others rename what is in it, and the refuge cannot be had: " + why;
        return false;
    }
    return true;
}

bool OpenPrivateFolder(const char* path, PrivateFolder* out, std::string* reason) {
    Folder home;
    std::string name;
    bool inRefuge = false;
    if (!OpenPrivateFolderHome(path, &home, &name, &inRefuge, reason) ||
        !HoldIn(std::move(home), name, out, reason)) {
        return false;
    }
    out->asAsked = out->asAsked && !inRefuge;
    return true;
}

bool CreateSharedTempRoot(const char* path) {
    std::string native = NativePath(path);
    if (native.empty() || mkdir(native.c_str(), 0755) != 0) {
        return false;
    }
    // Whatever the umask, others read and no one else writes.
    Folder made;
    return made.Open(native.c_str()) && fchmod(Fd(made), 0755) == 0;
}

void SetPrivateFolderRefuge(const std::string& path) { g_refuge = path; }

std::string RefugeNameOf(const std::string& path) {
    std::string folder, name;
    if (!detail::SplitParent(path.c_str(), &folder, &name)) {
        name = "lksupdate";
    }
    uint32_t hash = 2166136261u;  // FNV-1a over the path as asked
    for (unsigned char c : path) {
        hash = (hash ^ c) * 16777619u;
    }
    char suffix[10];
    snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(hash));
    return name + suffix;
}

}  // namespace platform
