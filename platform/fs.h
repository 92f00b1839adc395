// Files and folders. Paths are narrow strings in the engine's Windows form
// ("\" separators); the POSIX backend turns each "\" that stands as a
// character of its own into "/" and leaves every other byte as it is.
#pragma once

#include "platform/checked_folders.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Windows MAX_PATH: the size of every path buffer, terminating NUL included.
constexpr size_t kMaxPath = 260;

// DOS attribute bits as zip archives and Win32 carry them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrNormal = 0x80;  // none of the others

// The path as the operating system takes it.
std::string NativePath(const char* path);

// What lies at a path; a final link is described, never followed.
struct FileAttributes {
    bool exists = false;
    bool directory = false;  // a real folder, not a link to one
    bool readOnly = false;
    bool link = false;  // a symbolic link, junction or other reparse point
};
FileAttributes GetAttributes(const char* path);

// POSIX: the permission bits (0777) of the regular file at `path`, a final
// link not followed; false when no such file is there. Windows: always false
// without a look, since a new file there takes its folder's inherited rights.
bool GetFilePermissions(const char* path, uint32_t* permissions);

// One folder level, as CreateDirectoryA: false when it exists already or
// cannot be made. POSIX: mode 0755 less the umask.
bool CreateDir(const char* path);
bool RemoveDir(const char* path);
bool RemoveFile(const char* path);
// Copies over an existing target, as CopyFileA with fail-if-exists FALSE.
bool CopyFileOver(const char* from, const char* to);
// Renames `from` onto `to`, replacing it in one step (MoveFileExA with
// MOVEFILE_REPLACE_EXISTING; rename(2) on POSIX).
bool MoveReplace(const char* from, const char* to);
// Win32: SetFileAttributesA with the whole value. POSIX: the read-only bit
// removes every write permission, its absence gives the owner's back. A link
// is never changed, nor what it points to.
bool SetDosAttributes(const char* path, uint32_t attributes);
// GetFullPathNameA into `out` (of `outSize` bytes); false when it does not fit.
bool GetFullPath(const char* path, char* out, size_t outSize);
// stdio on the native path.
FILE* OpenStdio(const char* path, const char* mode);

struct DirEntry {
    std::string name;
    bool directory = false;  // a real folder, not a link to one
    bool link = false;       // a symbolic link, junction or other reparse point
};
// The entries of a folder, without "." and "..".
bool ListDir(const char* path, std::vector<DirEntry>* entries);

// Deletes a folder with everything below it, read-only files included,
// whatever its depth, without following any link: a link is removed as a
// link. The walk works from open folder handles (Folder::RemoveTree), so a
// folder swapped for a link meanwhile is never entered. True when the folder
// itself is gone (or was never there).
bool RemoveTree(const char* path);

// Last-write (and, where the system keeps one, creation) time from a DOS date
// and time in local time, the last-access time left alone.
bool SetFileTimeFromDos(const char* path, uint32_t dosDateTime);
// Last-write time as a DOS date and time in local time (0 on failure).
uint32_t GetFileDosTime(const char* path);

// The last error of the file system (GetLastError / errno).
unsigned long LastFileError();
// True when the last file error says the process, or the system, may open
// no more files now (EMFILE, ENFILE; ERROR_TOO_MANY_OPEN_FILES,
// ERROR_NO_SYSTEM_RESOURCES): no verdict on what was asked for.
bool LastErrorIsTooManyOpen();
// Clears the last file error, so that a later look at it sees only what
// failed since.
void ClearLastFileError();
// How many more files and folders the process may hold open at once, up to
// `enough`: its soft limit less what it holds now (POSIX). Windows sets no
// such limit on handles: `enough`.
size_t FreeFileHandles(size_t enough);

class Folder;

// A file opened as CreateFileA opens it, with a share mode; move-only.
// Folder::OpenFile opens one relative to a held folder.
class File {
public:
    // No mode follows a final link: opening one fails.
    enum class Mode {
        // Write access, no sharing. What lies there is removed first (a link
        // as a link) and a new file made, so no link or second name of
        // another file is ever written through; a read-only file stays and
        // the open fails.
        CreateAlways,
        CreateNew,      // write access, no sharing; fails when anything lies there
        ReadDenyWrite,  // read access, others may read but not write
        // CreateAlways and CreateNew with read access too: what was written
        // is read back through the same file, with no second open.
        CreateAlwaysReadBack,
        CreateNewReadBack,
        // Read and write access, no sharing, to a file that is there (one
        // written in part before, to go on writing); nothing is made.
        ReadWriteExisting,
    };
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kInvalid; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* path, Mode mode);
    // A creating mode whose new file gets exactly the POSIX permission bits
    // `permissions`, set on the open file: the umask plays no part, and no
    // one else can open the file for writing before they are set. Windows:
    // as Open(path, mode), the file taking its folder's inherited rights.
    bool Open(const char* path, Mode mode, uint32_t permissions);
    bool IsOpen() const { return m_handle != kInvalid; }
    // Bytes read (0 at the end), or -1 on a read error.
    long Read(void* buffer, size_t size);
    // True when all `size` bytes were written.
    bool Write(const void* buffer, size_t size);
    // Moves to `offset` from the start (SEEK_SET), the current place
    // (SEEK_CUR) or the end (SEEK_END); `position` (may be null) gets the new place.
    bool Seek(int64_t offset, int origin, int64_t* position = nullptr);
    // Through the open file, so that nothing else can be changed instead.
    // DOS attributes as SetDosAttributes takes them (POSIX: the read-only bit).
    bool GetDosAttributes(uint32_t* attributes) const;
    bool SetDosAttributes(uint32_t attributes);
    bool SetTimeFromDos(uint32_t dosDateTime);  // as SetFileTimeFromDos
    // The last-write time in the system's own unit, to give to another file.
    bool GetWriteTime(int64_t* time) const;
    bool SetWriteTime(int64_t time);
    // The same in one call each, where the system has one: copying a file's
    // attributes and time costs a call per file, not one per value.
    bool GetDosAttributesAndWriteTime(uint32_t* attributes, int64_t* time) const;
    bool SetWriteTimeAndDosAttributes(int64_t time, uint32_t attributes);
    // As SetTimeFromDos and then SetDosAttributes (a read-only file still
    // takes the time).
    bool SetDosTimeAndAttributes(uint32_t dosDateTime, uint32_t attributes);
    // POSIX: sets exactly the permission bits `permissions` (0777) through
    // the open file. Windows: true, the file keeping its rights.
    bool SetPermissions(uint32_t permissions);
    // Cuts the file to no bytes through the open file (write access), its
    // space going back to the disk at once; the place stays where it was.
    bool Empty();
    // Starts writing out what was written, without waiting for it (Linux:
    // sync_file_range; elsewhere nothing). A hint: Flush, which waits,
    // alone says that the data is durable. Started for many files first,
    // their writes go to the disk together.
    void StartFlush();
    // Makes what was written durable: on the disk before this returns, with
    // the file's size (fdatasync; FlushFileBuffers, which needs write access).
    bool Flush();
    bool Close();

private:
    friend class Folder;
    static constexpr intptr_t kInvalid = -1;
    // Takes over a handle opened as Open opens one.
    void Attach(intptr_t handle) {
        Close();
        m_handle = handle;
    }
    intptr_t m_handle = kInvalid;
};

// What a mode does besides: make a new file, remove what lies there first,
// give read access to the new file.
constexpr bool Creates(File::Mode mode) {
    return mode != File::Mode::ReadDenyWrite && mode != File::Mode::ReadWriteExisting;
}
constexpr bool ReplacesWhatLiesThere(File::Mode mode) {
    return mode == File::Mode::CreateAlways || mode == File::Mode::CreateAlwaysReadBack;
}
constexpr bool ReadsBack(File::Mode mode) {
    return mode == File::Mode::CreateAlwaysReadBack || mode == File::Mode::CreateNewReadBack;
}

}  // namespace platform

namespace platform {

// Creates the folders above a file, outermost first: the path is cut before
// its last "\" while it is longer than 3 characters ("c:\" and shorter stay
// whole), each cut text being a folder. Failures (a folder that exists, a
// drive) are ignored; whether the file can then be made tells the caller.
// The folders are looked at from the file's own upwards, and only those
// below the first one that exists are made. With `present`, a folder it
// holds is taken as there without a look, and each real folder found or
// made is added to it.
void CreateParentFolders(const std::string& path, CheckedFolders* present = nullptr);

}  // namespace platform
