/*
 * POSIX backend of fs.h: each call turns the engine path into a native one with NativePath and
 * hands it to a POSIX function, using lstat, AT_SYMLINK_NOFOLLOW or O_NOFOLLOW wherever a final
 * link must be described or refused rather than followed. File keeps a descriptor in m_handle, and
 * both Open overloads go through OpenFileAs. Write, Empty and Close report to an installed
 * FsJournal. DosToTime and GetFileDosTime convert between DOS date-times and the system clock, and
 * failures leave errno for LastFileError to read.
 */
#include "platform/fs.h"

#include "platform/codepage.h"
#include "platform/fs_journal.h"
#include "platform/posix_handles.h"
#include "platform/posix_modes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// A null path becomes the empty string, which GetAttributes, CreateDir and GetFilePermissions turn
// away before any system call.
std::string NativePath(const char* path) { return ReplaceChar(path ? path : "", '\\', '/'); }

namespace {

// DOS date and time, local time, as seconds since the epoch.
bool DosToTime(uint32_t dosDateTime, time_t* when) {
    struct tm t {};
    // The high 16 bits are the date and the low 16 the time. For example, date 0x5A21 holds year
    // field 45, month 1 and day 1: tm_year becomes 125 (2025, since tm counts from 1900), tm_mon
    // becomes 0 and tm_mday 1. Seconds are stored halved, so field 15 gives 30 s.
    unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    t.tm_min = static_cast<int>((time >> 5) & 0x3F);
    t.tm_sec = static_cast<int>((time & 0x1F) * 2);
    // -1 lets mktime decide for itself whether daylight saving applies on that date.
    t.tm_isdst = -1;
    // mktime reads the time zone again under a lock of the C library's that
    // the thread sanitizer does not see; files are unpacked on two threads.
    static std::mutex zone;
    std::lock_guard<std::mutex> lock(zone);
    *when = mktime(&t);
    return *when != static_cast<time_t>(-1);
}

// Last-write time set, last-access time left alone.
void WriteTimeOnly(struct timespec times[2], time_t when, long nanoseconds) {
    // With UTIME_OMIT in tv_nsec, utimensat and futimens leave the access time as it is and ignore
    // tv_sec.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = nanoseconds;
}

}  // namespace

FileAttributes GetAttributes(const char* path) {
    FileAttributes attrs;
    struct stat st {};
    std::string native = NativePath(path);
    // lstat describes a final link itself; a missing entry or an empty path gives exists false.
    if (native.empty() || lstat(native.c_str(), &st) != 0) {
        return attrs;
    }
    attrs.exists = true;
    attrs.link = S_ISLNK(st.st_mode);
    attrs.directory = S_ISDIR(st.st_mode);
    // A link's own mode bits are never reported as read-only.
    attrs.readOnly = !attrs.link && IsReadOnlyMode(st.st_mode);
    return attrs;
}

bool CreateDir(const char* path) {
    std::string native = NativePath(path);
    // Never writable by group or others, whatever the umask allows.
    return !native.empty() && mkdir(native.c_str(), 0755) == 0;
}

bool RemoveDir(const char* path) { return rmdir(NativePath(path).c_str()) == 0; }

bool RemoveFile(const char* path) { return unlink(NativePath(path).c_str()) == 0; }

bool CopyFileOver(const char* from, const char* to) {
    // Both opens follow links. O_TRUNC writes over an existing target, and a new target gets the
    // source's permission bits less the umask.
    UniqueFd in(open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        return false;
    }
    struct stat st {};
    fstat(in.get(), &st);
    UniqueFd out(
        open(NativePath(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
    if (!out) {
        return false;
    }
    bool ok = true;
    static constexpr size_t kChunk = 1 << 16;
    char buffer[kChunk];
    for (;;) {
        ssize_t n = read(in.get(), buffer, kChunk);
        if (n == 0) {
            break;
        }
        if (n < 0 || write(out.get(), buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    // errno is saved here, so the error the caller reads is the copy's and not that of the close
    // or utimensat below.
    int saved = errno;
    in.reset();
    // The close runs even when the copy failed, and an error reported only at close also fails the
    // copy.
    ok = out.close() && ok;
    if (ok) {
        // CopyFileA keeps the last-write time.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        // The source's access and write times are both given to the target, with a link at `to`
        // followed (flag 0).
        utimensat(AT_FDCWD, NativePath(to).c_str(), times, 0);
    }
    errno = saved;
    return ok;
}

bool MoveReplace(const char* from, const char* to) {
    return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool SetDosAttributes(const char* path, uint32_t attributes) {
    std::string native = NativePath(path);
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return false;
    }
    // Refuses a link that took the file's place since the look.
    return fchmodat(AT_FDCWD, native.c_str(), WithReadOnly(st.st_mode, attributes & kAttrReadOnly),
                    AT_SYMLINK_NOFOLLOW) == 0;
}

bool GetFullPath(const char* path, char* out, size_t outSize) {
    if (!path || !*path || !out || outSize == 0) {
        return false;
    }
    std::string native = NativePath(path);
    std::string full;
    // No "." or ".." is resolved. "a\b" in working folder "/w" gives "/w/a/b".
    if (native[0] == '/') {
        full = native;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            return false;
        }
        full = std::string(cwd) + "/" + native;
    }
    // Room for the NUL is needed: a 5-character result needs outSize of at least 6.
    if (full.size() + 1 > outSize) {
        return false;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

FILE* OpenStdio(const char* path, const char* mode) {
    return fopen(NativePath(path).c_str(), mode);
}

bool ListDir(const char* path, std::vector<DirEntry>* entries) {
    entries->clear();
    std::string native = NativePath(path);
    UniqueDir dir(opendir(native.c_str()));
    if (!dir) {
        return false;
    }
    while (struct dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        struct stat st {};
        // The entry is looked up relative to the open folder's descriptor, so the name resolves in
        // the folder being listed. If that look fails, the entry is still kept, with both flags
        // false.
        bool known = fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        entries->push_back({e->d_name, known && S_ISDIR(st.st_mode), known && S_ISLNK(st.st_mode)});
    }
    return true;
}

bool SetFileTimeFromDos(const char* path, uint32_t dosDateTime) {
    time_t when;
    if (!DosToTime(dosDateTime, &when)) {
        return false;
    }
    struct timespec times[2];
    WriteTimeOnly(times, when, 0);
    // AT_SYMLINK_NOFOLLOW: a final link gets the time itself.
    return utimensat(AT_FDCWD, NativePath(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

uint32_t GetFileDosTime(const char* path) {
    struct stat st {};
    // Unlike the setter, stat follows a final link.
    if (stat(NativePath(path).c_str(), &st) != 0) {
        return 0;
    }
    struct tm t {};
    time_t when = st.st_mtime;
    localtime_r(&when, &t);
    // A DOS date holds the years 1980 to 2107 only.
    if (t.tm_year < 80 || t.tm_year > 207) {
        return 0;
    }
    uint32_t date =
        static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    // Seconds are halved, so an odd second rounds down: 14:30:59 packs as (14<<11)|(30<<5)|29.
    uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return (date << 16) | time;
}

bool GetFilePermissions(const char* path, uint32_t* permissions) {
    struct stat st {};
    std::string native = NativePath(path);
    // Only a regular file answers; a link, folder or anything else gives false.
    if (native.empty() || lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *permissions = st.st_mode & 0777;
    return true;
}

unsigned long LastFileError() { return static_cast<unsigned long>(errno); }

bool LastErrorIsTooManyOpen() { return errno == EMFILE || errno == ENFILE; }

void ClearLastFileError() { errno = 0; }

size_t FreeFileHandles(size_t enough) {
    struct rlimit limit {};
    // Without a limit, or when it cannot be read, there is nothing to subtract, so the answer is
    // `enough`.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return enough;
    }
    // The free descriptor numbers below the limit, counted by asking after
    // each one, which needs no descriptor of its own (a listing of
    // /proc/self/fd would, and is not there on every system). The numbers in
    // use are the low ones, so the count stops soon after them, once
    // `enough` free ones are found. Past the first 65,536 numbers a process
    // holds none worth counting.
    constexpr rlim_t kCounted = 65536;
    size_t free = 0;
    rlim_t fd = 0;
    // F_GETFD fails only on a number that is not open. With limit 1024, `enough` 100 and
    // descriptors 0..9 in use, numbers 0..109 are checked and the loop stops with 100.
    for (; fd < limit.rlim_cur && fd < kCounted && free < enough; ++fd) {
        if (fcntl(static_cast<int>(fd), F_GETFD) == -1) {
            ++free;
        }
    }
    // Only when the loop stopped at kCounted are the numbers from there up to the limit taken as
    // free without a look, and the total is capped at `enough`.
    if (free < enough && fd < limit.rlim_cur) {
        rlim_t beyond = limit.rlim_cur - fd;
        free = beyond >= enough - free ? enough : free + static_cast<size_t>(beyond);
    }
    return free;
}

namespace {

// The descriptor of `path` opened as File::Open opens it (-1 on failure), a
// new file made with `created` less the umask.
int OpenFileAs(const char* path, File::Mode mode, mode_t created) {
    std::string native = NativePath(path);
    // Folders and read-only files are refused. Anything else, a link included, is unlinked as
    // itself, and ENOENT is accepted because the entry may already be gone.
    if (ReplacesWhatLiesThere(mode)) {
        struct stat st {};
        if (lstat(native.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
                errno = EACCES;  // as CreateFileA on a read-only file
                return -1;
            }
            if (unlink(native.c_str()) != 0 && errno != ENOENT) {
                return -1;
            }
        }
    }
    // With O_CREAT|O_EXCL, open fails when anything lies at the name, so the unlink above is what
    // lets the CreateAlways modes go on. O_NOFOLLOW makes the read modes fail on a final link.
    int flags = mode == File::Mode::ReadWriteExisting ? O_RDWR
                : !Creates(mode)                      ? O_RDONLY
                : ReadsBack(mode)                     ? O_RDWR | O_CREAT | O_EXCL
                                                      : O_WRONLY | O_CREAT | O_EXCL;
    UniqueFd fd(open(native.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, created));
    if (!fd) {
        return -1;
    }
    struct stat st {};
    // A folder, device or pipe that one of the non-creating modes opened is refused with EISDIR,
    // and the UniqueFd closes it.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    // release passes ownership of the descriptor to the caller.
    return fd.release();
}

}  // namespace

bool File::Open(const char* path, Mode mode) {
    Close();
    // A new file gets 0666 less the umask.
    m_handle = OpenFileAs(path, mode, 0666);
    return m_handle != kInvalid;
}

bool File::Open(const char* path, Mode mode, uint32_t permissions) {
    Close();
    // Made for the owner alone, so that no one else can open it for writing
    // before it has its bits.
    UniqueFd fd(OpenFileAs(path, mode, 0600));
    // Non-creating modes ignore `permissions`. On any failure the UniqueFd closes the descriptor
    // and m_handle stays invalid.
    if (!fd || (Creates(mode) && fchmod(fd.get(), static_cast<mode_t>(permissions & 0777)) != 0)) {
        return false;
    }
    m_handle = fd.release();
    return true;
}

bool File::GetDosAttributes(uint32_t* attributes) const {
    struct stat st {};
    if (m_handle == kInvalid || fstat(static_cast<int>(m_handle), &st) != 0) {
        return false;
    }
    *attributes = IsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0;
    return true;
}

bool File::SetDosAttributes(uint32_t attributes) {
    struct stat st {};
    int fd = static_cast<int>(m_handle);
    return m_handle != kInvalid && fstat(fd, &st) == 0 &&
           fchmod(fd, WithReadOnly(st.st_mode, attributes & kAttrReadOnly)) == 0;
}

bool File::SetTimeFromDos(uint32_t dosDateTime) {
    time_t when;
    if (m_handle == kInvalid || !DosToTime(dosDateTime, &when)) {
        return false;
    }
    struct timespec times[2];
    WriteTimeOnly(times, when, 0);
    return futimens(static_cast<int>(m_handle), times) == 0;
}

bool File::GetWriteTime(int64_t* time) const {
    struct stat st {};
    if (m_handle == kInvalid || fstat(static_cast<int>(m_handle), &st) != 0) {
        return false;
    }
    *time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool File::SetPermissions(uint32_t permissions) {
    return m_handle != kInvalid &&
           fchmod(static_cast<int>(m_handle), static_cast<mode_t>(permissions & 0777)) == 0;
}

bool File::SetWriteTime(int64_t time) {
    if (m_handle == kInvalid) {
        return false;
    }
    struct timespec times[2];
    WriteTimeOnly(times, static_cast<time_t>(time / 1000000000),
                  static_cast<long>(time % 1000000000));
    return futimens(static_cast<int>(m_handle), times) == 0;
}

bool File::GetDosAttributesAndWriteTime(uint32_t* attributes, int64_t* time) const {
    struct stat st {};
    if (m_handle == kInvalid || fstat(static_cast<int>(m_handle), &st) != 0) {
        return false;
    }
    *attributes = IsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0;
    *time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool File::SetWriteTimeAndDosAttributes(int64_t time, uint32_t attributes) {
    // If the time cannot be set, the attributes are left untouched.
    return SetWriteTime(time) && SetDosAttributes(attributes);
}

bool File::SetDosTimeAndAttributes(uint32_t dosDateTime, uint32_t attributes) {
    return SetTimeFromDos(dosDateTime) && SetDosAttributes(attributes);
}

long File::Read(void* buffer, size_t size) {
    for (;;) {
        // A read cut short by a signal is retried; any other error returns -1.
        ssize_t n = read(static_cast<int>(m_handle), buffer, size);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

bool File::Write(const void* buffer, size_t size) {
    const char* p = static_cast<const char*>(buffer);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = write(static_cast<int>(m_handle), p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (FsJournal* journal = ActiveFsJournal()) {
            // Only with a journal installed: the place after the write, less n, is the offset
            // where these bytes landed.
            off_t end = lseek(static_cast<int>(m_handle), 0, SEEK_CUR);
            journal->FileWritten(m_handle, static_cast<int64_t>(end) - n, p,
                                 static_cast<size_t>(n));
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Empty() {
    int fd = static_cast<int>(m_handle);
    int rc = 0;
    // On an invalid handle ftruncate fails, and the check below returns false. The file position
    // is left where it was.
    do {
        rc = ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
    if (m_handle == kInvalid || rc != 0) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FileEmptied(m_handle);
    }
    return true;
}

bool File::Seek(int64_t offset, int origin, int64_t* position) {
    // `origin` goes straight to lseek, so it takes the SEEK_* values.
    off_t at = lseek(static_cast<int>(m_handle), static_cast<off_t>(offset), origin);
    if (at < 0) {
        return false;
    }
    if (position) {
        *position = static_cast<int64_t>(at);
    }
    return true;
}

bool File::Close() {
    if (m_handle == kInvalid) {
        return false;
    }
    int fd = static_cast<int>(m_handle);
    // m_handle is cleared first, so a failing close is never tried twice. The journal hears before
    // close because, until then, no other open can be handed the same number.
    m_handle = kInvalid;
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FileClosed(fd);
    }
    return close(fd) == 0;
}

}  // namespace platform
