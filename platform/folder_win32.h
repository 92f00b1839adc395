// The Win32 side of a held folder, shared by its sources: the handle, the
// final path it was found at, and the checks every entry opened by that
// path and a name must pass.
#pragma once

#ifdef _WIN32

#include "platform/folder.h"
#include "platform/win32_handles.h"

#include <string>

namespace platform {

struct Folder::State {
    UniqueFileHandle handle;
    std::wstring path;  // final path ("\\?\C:\..."), no trailing "\" but at a root
};

namespace win32 {

// What a held folder's handle may do: list, traverse and be judged. No
// DELETE: a rename into the folder opens it again, sharing read and write
// only, which a held DELETE would refuse.
constexpr DWORD kHeldFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// No FILE_SHARE_DELETE: no one renames, deletes or replaces it while held.
constexpr DWORD kHeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Reparse points opened as themselves; folders opened at all.
constexpr DWORD kEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool ToWide(std::string_view text, std::wstring* out);
bool FromWide(const std::wstring& text, std::string* out);

// The handle's final path, normalized, with the drive letter ("\\?\C:\...").
bool FinalPath(HANDLE handle, std::wstring* out);
// The same final path, whatever the case of its letters.
bool SamePath(const std::wstring& a, const std::wstring& b);
// `name` in the folder whose final path is `folder`.
std::wstring Join(const std::wstring& folder, const std::wstring& name);

// True when `entry`, opened as `name` in `folder`, is that entry: its final
// path is the folder's and its name, so nothing redirected the open (a link
// followed, the folder's place taken).
bool IsEntryOf(const Folder& folder, const std::wstring& name, HANDLE entry);

bool QueryAttributes(HANDLE handle, DWORD* attributes);
inline bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
inline bool IsFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLink(attributes);
}

// Opens `name` in `folder` with `access`, sharing read, write and delete.
HANDLE OpenEntry(const Folder& folder, const std::wstring& name, DWORD access);

// Renames what `handle` holds to `target` (a final path), replacing a file
// there when `replace`.
bool RenameByHandle(HANDLE handle, const std::wstring& target, bool replace);
// Marks what `handle` holds (opened with DELETE access) for deletion at its close.
bool DeleteByHandle(HANDLE handle);

// True when CreateNewIn can be used (ntdll's functions were found).
bool CanCreateNewIn();
// Makes the new file `name` (one level) in the folder that `folder` holds,
// resolved through that handle, never through a path; opened with `access`,
// shared with no one. INVALID_HANDLE_VALUE, with the last error set, when
// the name is taken or the file cannot be made.
HANDLE CreateNewIn(HANDLE folder, const std::wstring& name, DWORD access);

// Gives `folder` a State for `handle`, a folder found at the final `path`.
void AdoptChecked(UniqueFileHandle handle, std::wstring path, Folder* folder);
// Gives `folder` a State for `handle` when it is a real folder.
bool AdoptFolder(UniqueFileHandle handle, Folder* folder);

}  // namespace win32

}  // namespace platform

#endif
