// A folder held open, and everything done in it named relative to that
// handle: renaming or replacing the folder (or a level above it) after it
// was opened never redirects what is read, written or removed through it.
//
// POSIX: a descriptor, with openat/mkdirat/renameat/unlinkat/fstatat and
// O_NOFOLLOW at every level. Windows: a handle held without delete sharing
// (no one can rename, delete or replace the folder while it is held); each
// entry is opened by the folder's final path and its name, refusing reparse
// points, and checked after the open to lie in the held folder.
#pragma once

#include "platform/fs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True for a name that is exactly one level of a folder: not empty, no "\"
// or "/" (a "\" as the second byte of a double-byte character is no
// separator), and not one that leaves the folder ("." and "..", also as
// "..." or ".. "). Windows also refuses what it would read otherwise than
// written: a ":" (a data stream), trailing dots or blanks, device names,
// control and wildcard characters.
bool IsOneLevelName(std::string_view name);

// The most entries RemoveTree takes from one tree, at any depth.
constexpr size_t kTreeEntryLimit = 1000000;

// POSIX modes of the folders OpenOrCreateFolder makes: the running user's
// alone, or everyone's to read and enter and the owner's to change.
constexpr uint32_t kOwnFolderMode = 0700;

constexpr uint32_t kSharedFolderMode = 0755;

// Whether Folder::LinkInto gives files second names.
#ifdef _WIN32
constexpr bool kLinksFiles = false;
#else
constexpr bool kLinksFiles = true;
#endif

// Whether a file written through a held folder is best kept open for the
// steps that later read and remove it. Windows: opening it again by its name
// is checked anew (several kernel calls, server round trips under Wine).
// POSIX: a name in a held folder opens in one call, and its few descriptors
// are kept for the folders and the staged files.
#ifdef _WIN32
constexpr bool kHoldsWrittenFiles = true;
#else
constexpr bool kHoldsWrittenFiles = false;
#endif

// Whether RemoveOpenFile removes a file by its name once it is closed
// (POSIX), so that the removal may wait with nothing held open; Windows
// deletes the file through its handle.
#ifdef _WIN32
constexpr bool kRemovesClosedFilesByName = false;
#else
constexpr bool kRemovesClosedFilesByName = true;
#endif

// An open folder; move-only. Every `name` is one level (IsOneLevelName);
// another is refused.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at `path` (engine form). Its last level must be a
    // real folder, not a link, junction or other reparse point, unless
    // `followLink` (a folder the system or its administrator names); the
    // levels above it are resolved as the system resolves them.
    bool Open(const char* path, bool followLink = false);
    bool IsOpen() const;
    void Close();
    // Where the folder is, engine form, as the system names it now (POSIX
    // without /proc: the path it was opened by or made from).
    std::string Path() const;

    // Opens the real folder `name`: false for a link, junction or other
    // reparse point, a file, or nothing.
    bool OpenFolder(std::string_view name, Folder* out) const;
    // The same, making the folder first when nothing lies there. POSIX: a
    // folder made here gets exactly `posixMode`, whatever the umask (0700:
    // the updater's own folders; kSharedFolderMode for what others read); a
    // folder found there keeps its own. Windows: it takes the rights this
    // folder passes on.
    bool OpenOrCreateFolder(std::string_view name, Folder* out,
                            uint32_t posixMode = kOwnFolderMode) const;
    // Opens the file `name` in this folder with File::Open's modes and
    // rules; a final link is never followed.
    bool OpenFile(std::string_view name, File::Mode mode, File* out) const;
    // The same, a new file getting exactly the POSIX permission bits
    // `permissions`, as File::Open(path, mode, permissions) gives them.
    bool OpenFile(std::string_view name, File::Mode mode, uint32_t permissions, File* out) const;

    // What lies at `name`; a link is described, never followed.
    FileAttributes Look(std::string_view name) const;
    // POSIX: the permission bits (0777) of the regular file `name`, a link
    // not followed; false for anything else. Windows: false, as
    // GetFilePermissions.
    bool FilePermissions(std::string_view name, uint32_t* permissions) const;
    // The DOS attributes of the file `name`, as platform::SetDosAttributes
    // takes them; false for a link (never changed, nor what it points to)
    // or a folder.
    bool SetDosAttributes(std::string_view name, uint32_t attributes) const;
    // The entries, without "." and "..". Windows: false when a name cannot
    // be written in the narrow code page.
    bool List(std::vector<DirEntry>* entries) const;

    // Renames `from` onto `to` in this folder, replacing a file there in one
    // step; a link is moved or replaced as a link.
    bool Rename(std::string_view from, std::string_view to) const;
    // Renames `from` in this folder onto `to` in `target` (another held
    // folder on the same volume), replacing a file there.
    bool RenameInto(std::string_view from, const Folder& target, std::string_view to) const;
    // Gives the file `from` of this folder a second name, `to` in `target`
    // (a held folder on the same file system), which must be free: the same
    // file, no bytes copied. POSIX only (a link is linked as a link); false
    // on Windows, where a file keeps the rights of the folder it was made in.
    bool LinkInto(std::string_view from, const Folder& target, std::string_view to) const;
    // Removes the file or link `name` (a link as a link), read-only or not;
    // never a folder. True when it is gone, also when it was never there.
    bool RemoveFile(std::string_view name) const;

    // The same two for the file `file` holds open, made by OpenFile in this
    // folder with a creating mode as `from` (or `name`). Windows: the handle
    // itself is renamed or deleted, with no second open and check: it was
    // proved at its open to be that entry of this folder, and no one else
    // could open it since. POSIX: by name, once the file is closed (a write
    // error the system reports only at the close fails the rename), and only
    // while the name still leads to the file held: one staged under it since
    // is never renamed in its place.
    // `file` is closed when true, and by RemoveOpenFile always; a rename
    // refused on Windows leaves it open, to be tried again through it.
    bool RenameOpenFile(File& file, std::string_view from, std::string_view to) const;
    bool RemoveOpenFile(File& file, std::string_view name) const;
    // RenameOpenFile, with `file` still open when true, readable as it was
    // opened: Windows renames the handle and keeps it; POSIX renames by name
    // as above and opens the file again through this folder, for reading.
    bool RenameKeepingOpen(File& file, std::string_view from, std::string_view to) const;
    // Removes `name` with everything below it, whatever its depth, never
    // following a link (a link is removed as a link). The walk holds a few
    // folder handles at a time: a folder deeper than those is first moved up
    // to the top of the tree. Stops with false after `maxEntries` entries.
    // True when `name` is gone (or was never there). A folder held open
    // elsewhere is not removed (Windows: close it first).
    bool RemoveTree(std::string_view name, size_t maxEntries = kTreeEntryLimit) const;

    // Makes this folder's entries durable: the names made, renamed and
    // removed in it are on the disk before this returns (POSIX: fsync of the
    // folder; Windows: FlushFileBuffers on a second handle to it).
    bool Flush() const;

    // The backend's own state (descriptor or handle, and what it needs besides).
    struct State;
    State* state() const { return m_state.get(); }
    void Adopt(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> m_state;
};

}  // namespace platform
