// A held folder on POSIX: a descriptor, and every entry reached with the
// *at calls from it, O_NOFOLLOW at every level.
#include "platform/folder.h"
#include "platform/folder_native.h"
#include "platform/fs_journal.h"
#include "platform/posix_handles.h"
#include "platform/posix_modes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Owns the folder's descriptor; `path` feeds the journal and Path when /proc gives nothing, and a
// child's path comes from ChildPath.
struct Folder::State {
    UniqueFd fd;
    std::string path;  // native, as opened or made
};

namespace {

// O_DIRECTORY fails with ENOTDIR on a non-folder and O_NOFOLLOW fails with ELOOP on a link at the
// last level; OpenFolderNative reads both as NotAFolder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A closed folder yields -1, on which the *at calls here fail with EBADF instead of acting on the
// working folder, since their names are relative.
int FdOf(const Folder& folder) { return folder.state() ? folder.state()->fd.get() : -1; }

// Needs an open parent; the root gets no second slash: "/" and "tmp" give "/tmp", "/var" and "log"
// give "/var/log".
std::string ChildPath(const Folder& folder, const std::string& name) {
    const std::string& path = folder.state()->path;
    return path == "/" ? path + name : path + "/" + name;
}

// Takes ownership of `fd`, replacing whatever `out` held; always true.
bool AdoptChild(const Folder& parent, const std::string& name, int fd, Folder* out) {
    auto state = std::make_unique<Folder::State>();
    state->fd.reset(fd);
    state->path = ChildPath(parent, name);
    out->Adopt(std::move(state));
    return true;
}

}  // namespace

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

void Folder::Adopt(std::unique_ptr<State> state) { m_state = std::move(state); }

// Closes first, so a failed open leaves the folder closed; "/a/b/" is opened as "/a/b" while "/"
// stays; `followLink` only drops O_NOFOLLOW.
bool Folder::Open(const char* path, bool followLink) {
    Close();
    std::string native = NativePath(path);
    // A trailing "/" would make the last level follow a link.
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    UniqueFd fd(open(native.c_str(), followLink ? kFolderFlags & ~O_NOFOLLOW : kFolderFlags));
    if (!fd) {
        return false;
    }
    auto state = std::make_unique<State>();
    state->fd = std::move(fd);
    state->path = native;
    m_state = std::move(state);
    return true;
}

bool Folder::IsOpen() const { return FdOf(*this) != -1; }

void Folder::Close() { m_state.reset(); }

std::string Folder::Path() const {
    if (!m_state) {
        return std::string();
    }
    // Linux names the folder where it is now, after any rename; elsewhere
    // the path it was opened by stands.
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(m_state->fd.get());
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    // readlink writes no terminating null, and a result that fills the buffer may be cut short, so
    // only a shorter, absolute one is used.
    if (n > 0 && static_cast<size_t>(n) < sizeof target && target[0] == '/') {
        return std::string(target, static_cast<size_t>(n));
    }
    return m_state->path;
}

// Any failure, a refused name included, gives the default attributes. Read-only means no write bit
// for owner, group or others: 0444 is, 0644 is not; a link never is.
FileAttributes Folder::Look(std::string_view name) const {
    FileAttributes attrs;
    struct stat st {};
    if (!IsOneLevelName(name) ||
        fstatat(FdOf(*this), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return attrs;
    }
    attrs.exists = true;
    attrs.link = S_ISLNK(st.st_mode);
    attrs.directory = S_ISDIR(st.st_mode);
    attrs.readOnly = !attrs.link && (st.st_mode & 0222) == 0;
    return attrs;
}

bool Folder::FilePermissions(std::string_view name, uint32_t* permissions) const {
    struct stat st {};
    if (!IsOneLevelName(name) ||
        fstatat(FdOf(*this), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return false;
    }
    *permissions = st.st_mode & 0777;
    return true;
}

// Only the read-only bit of `attributes` is used; a folder or other non-regular entry fails with
// EACCES.
bool Folder::SetDosAttributes(std::string_view name, uint32_t attributes) const {
    struct stat st {};
    std::string native(name);
    if (!IsOneLevelName(name) ||
        fstatat(FdOf(*this), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    // Refuses a link that took the file's place since the look.
    return fchmodat(FdOf(*this), native.c_str(),
                    WithReadOnly(st.st_mode, attributes & kAttrReadOnly), AT_SYMLINK_NOFOLLOW) == 0;
}

// With flags 0, linkat does not follow `from`, so a link gets a second name as a link; refused
// input sets EINVAL, and the journal hears only of a made link.
bool Folder::LinkInto(std::string_view from, const Folder& target, std::string_view to) const {
    if (!IsOpen() || !target.IsOpen() || !IsOneLevelName(from) || !IsOneLevelName(to)) {
        errno = EINVAL;
        return false;
    }
    if (linkat(FdOf(*this), std::string(from).c_str(), FdOf(target), std::string(to).c_str(), 0) !=
        0) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->Linked(state()->path, from, target.state()->path, to);
    }
    return true;
}

namespace detail {

// POSIX names are bytes: the checked name is copied as it is.
bool ToNativeName(std::string_view name, NativeName* out) {
    if (!IsOneLevelName(name)) {
        return false;
    }
    out->assign(name);
    return true;
}

bool FromNativeName(const NativeName& name, std::string* out) {
    *out = name;
    return true;
}

bool ListNative(const Folder& folder, std::vector<NativeEntry>* entries) {
    entries->clear();
    // A descriptor of its own, so that the listing starts at the beginning.
    UniqueFd own(openat(FdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Once fdopendir succeeds, closing the stream closes `own`, never the held folder's
    // descriptor; if it fails, `own` still closes on its own.
    UniqueDir dir(own ? fdopendir(own.get()) : nullptr);
    if (!dir) {
        return false;
    }
    own.release();  // owned by the folder stream now
    for (;;) {
        // Cleared before each read so that the end of the listing (null, errno 0) is told apart
        // from a read error (null, errno set).
        errno = 0;
        struct dirent* e = readdir(dir.get());
        if (!e) {
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        NativeEntry entry;
        entry.name = e->d_name;
        unsigned char type = e->d_type;
        struct stat st {};
        // DT_UNKNOWN comes from file systems that leave d_type unfilled; a failed fstatat keeps
        // it, which counts as neither folder nor link, and anything else is taken as a file.
        if (type == DT_UNKNOWN &&
            fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entry.directory = type == DT_DIR;
        entry.link = type == DT_LNK;
        entries->push_back(std::move(entry));
    }
    // On a read error the result is false, with the entries read so far left in `entries`.
    return errno == 0;
}

Opened OpenFolderNative(const Folder& folder, const NativeName& name, bool forRemoval,
                        Folder* out) {
    // Closed first, so any failure leaves `out` closed.
    out->Close();
    UniqueFd fd(openat(FdOf(folder), name.c_str(), kFolderFlags));
    if (!fd) {
        if (errno == ENOENT) {
            return Opened::Missing;
        }
        // ELOOP means a link at `name` and ENOTDIR a file; any other error is Failed.
        return errno == ELOOP || errno == ENOTDIR ? Opened::NotAFolder : Opened::Failed;
    }
    struct stat st {};
    // Only a folder owned by the effective user that lacks some owner bit is changed: 0555 becomes
    // 0755 with the other bits kept; a failed fchmod is ignored.
    if (forRemoval && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() &&
        (st.st_mode & S_IRWXU) != S_IRWXU) {
        // Without write permission a folder keeps its entries even for its owner.
        fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
    }
    AdoptChild(folder, name, fd.release(), out);
    return Opened::Folder;
}

bool CreateFolderNative(const Folder& folder, const NativeName& name, uint32_t posixMode) {
    // Only permission and special bits are kept. The journal is told as soon as mkdirat succeeds,
    // even when the reopen or fchmod below then fails and false is returned.
    mode_t mode = static_cast<mode_t>(posixMode & 07777);
    if (mkdirat(FdOf(folder), name.c_str(), mode) != 0) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FolderMade(folder.state()->path, name);
    }
    // mkdir leaves out what the umask masks: the folder made gets its mode
    // on its own handle (no more than asked for at any moment).
    UniqueFd made(openat(FdOf(folder), name.c_str(), kFolderFlags));
    // For example 0755 under umask 077: mkdirat leaves 0700, then the fchmod on the reopened
    // folder gives 0755.
    return made && fchmod(made.get(), mode) == 0;
}

bool RemoveNonFolderNative(const Folder& folder, const NativeName& name) {
    // unlinkat without AT_REMOVEDIR refuses a folder (EISDIR).
    if (unlinkat(FdOf(folder), name.c_str(), 0) != 0) {
        // Nothing at the name counts as removed, with no journal entry.
        return errno == ENOENT;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FileRemoved(folder.state()->path, name);
    }
    return true;
}

bool RemoveEmptyFolderNative(const Folder& folder, const NativeName& name, bool* notEmpty) {
    *notEmpty = false;
    // A folder already missing counts as removed.
    if (unlinkat(FdOf(folder), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno == ENOTDIR) {
        return RemoveNonFolderNative(folder, name);  // swapped for a file or link meanwhile
    }
    *notEmpty = errno == ENOTEMPTY || errno == EEXIST;
    // A non-empty folder is reported as ENOTEMPTY or EEXIST depending on the system; either one
    // sets `notEmpty`.
    return false;
}

Moved MoveNative(const Folder& folder, const NativeName& from, const Folder& target,
                 const NativeName& to, bool replace) {
    int result;
    // renameat replaces a file or link lying at `to` in the same step as the move.
    if (replace) {
        result = renameat(FdOf(folder), from.c_str(), FdOf(target), to.c_str());
    } else {
#ifdef RENAME_NOREPLACE
        // RENAME_NOREPLACE makes the kernel fail with EEXIST when `to` is taken, within the move
        // itself.
        result = renameat2(FdOf(folder), from.c_str(), FdOf(target), to.c_str(), RENAME_NOREPLACE);
#else
        struct stat st {};
        // Without it, a name found taken (a link included, not followed) is reported before any
        // rename is tried.
        if (fstatat(FdOf(target), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return Moved::Taken;
        }
        result = renameat(FdOf(folder), from.c_str(), FdOf(target), to.c_str());
#endif
    }
    if (result == 0) {
        if (FsJournal* journal = ActiveFsJournal()) {
            journal->Renamed(folder.state()->path, from, target.state()->path, to);
        }
        return Moved::Done;
    }
    // Taken applies only without `replace`; with `replace` the same errors come out as Failed.
    if (!replace && (errno == EEXIST || errno == ENOTEMPTY)) {
        return Moved::Taken;
    }
    return errno == ENOENT ? Moved::Missing : Moved::Failed;
}

bool RandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may return fewer bytes than asked, so the loop advances by what came; EINTR is
        // retried, while an error or zero bytes gives false.
        ssize_t got = getrandom(out, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool OpenFileNative(const Folder& folder, const NativeName& name, File::Mode mode,
                    std::optional<uint32_t> permissions, intptr_t* handle) {
    // Creating modes use O_CREAT | O_EXCL, which fails on anything at the name, a link included,
    // so a created file is always new.
    bool create = Creates(mode);
    // O_NONBLOCK keeps a FIFO put in the file's place from stopping the open.
    int flags = mode == File::Mode::ReadWriteExisting ? O_RDWR | O_NONBLOCK
                : !create                             ? O_RDONLY | O_NONBLOCK
                : ReadsBack(mode)                     ? O_RDWR | O_CREAT | O_EXCL
                                                      : O_WRONLY | O_CREAT | O_EXCL;
    // With given bits, made for the owner alone until it has them, so that
    // no one else can open it for writing before.
    mode_t made = permissions ? 0600 : 0666;
    // For example, permissions 0755: the file is made as 0600 less the umask, then set to 0755 by
    // the fchmod below; without permissions it is 0666 less the umask.
    UniqueFd fd(openat(FdOf(folder), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, made));
    if (!fd) {
        return false;
    }
    struct stat st {};
    // Refuses a folder, FIFO, device or any other non-regular entry with EISDIR; the descriptor
    // closes with `fd`.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Only a created file gets the bits; an opened one keeps its own.
    if (create && permissions && fchmod(fd.get(), static_cast<mode_t>(*permissions & 0777)) != 0) {
        return false;
    }
    int status = fcntl(fd.get(), F_GETFL);
    // O_NONBLOCK is cleared again after the open so that reads block as usual; a created file
    // never had it.
    if (!create && (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)) {
        return false;
    }
    *handle = fd.release();
    // The journal learns of the descriptor only after every check has passed.
    if (FsJournal* journal = ActiveFsJournal()) {
        if (create) {
            journal->FileCreated(folder.state()->path, name, *handle);
        } else {
            journal->FileOpened(folder.state()->path, name, *handle);
        }
    }
    return true;
}

intptr_t NativeHandleOf(const Folder& folder) { return FdOf(folder); }

// Needs an open folder, since its state is read directly.
const std::string& OpenedPathOf(const Folder& folder) { return folder.state()->path; }

bool LastErrorIsMissing() { return errno == ENOENT; }

void SetAccessDenied() { errno = EACCES; }

}  // namespace detail

bool Folder::RenameOpenFile(File& file, std::string_view from, std::string_view to) const {
    // Only the file held is renamed: `from` must still be its name here.
    struct stat held {};
    struct stat named {};
    // Same device and inode means `from` still names the held file, not one staged under it since;
    // the name is looked at without following a link.
    bool same = IsOpen() && file.IsOpen() && IsOneLevelName(from) &&
                fstat(static_cast<int>(file.m_handle), &held) == 0 &&
                fstatat(FdOf(*this), std::string(from).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (!same) {
        file.Close();
        // A mismatch or closed input closes `file` and is reported as a missing name.
        errno = ENOENT;
        return false;
    }
    // The close comes first, and its failure stops the rename.
    return file.Close() && Rename(from, to);
}

bool Folder::RenameKeepingOpen(File& file, std::string_view from, std::string_view to) const {
    // The file is reopened by its new name for reading, with writers kept out; if the rename
    // succeeds but the reopen fails, the result is false with `file` closed.
    return RenameOpenFile(file, from, to) && OpenFile(to, File::Mode::ReadDenyWrite, &file);
}

bool Folder::RemoveOpenFile(File& file, std::string_view name) const {
    file.Close();
    // The file is closed first, then removed by name as RemoveFile does; the result reflects only
    // the removal.
    return RemoveFile(name);
}

}  // namespace platform
