// What each backend gives the shared folder code (platform/folder_*.cpp):
// operations on one entry of a held folder, by the name as the file system
// stores it. POSIX names are bytes; Windows names are UTF-16, so that a name
// the narrow code page cannot write is still removed.
#pragma once

#include "platform/folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

#ifdef _WIN32
using NativeName = std::wstring;
#else
using NativeName = std::string;
#endif

struct NativeEntry {
    NativeName name;
    bool directory = false;  // a real folder, not a link to one
    bool link = false;       // a symbolic link, junction or other reparse point
};

// The name as the file system takes it (Windows: from the narrow code page),
// after IsOneLevelName; false when it is none.
bool ToNativeName(std::string_view name, NativeName* out);
bool FromNativeName(const NativeName& name, std::string* out);

bool ListNative(const Folder& folder, std::vector<NativeEntry>* entries);

enum class Opened { Folder, NotAFolder, Missing, Failed };
// Opens the real folder `name` in `folder`. `forRemoval` also lets its owner
// remove what it holds (POSIX: a folder without write permission keeps its
// entries even for its owner).
Opened OpenFolderNative(const Folder& folder, const NativeName& name, bool forRemoval, Folder* out);
// Makes the folder `name` in `folder`; POSIX: with exactly `posixMode`.
bool CreateFolderNative(const Folder& folder, const NativeName& name, uint32_t posixMode);

// Removes a file or link (read-only or not), never a real folder. True when
// it is gone, also when it was gone already.
bool RemoveNonFolderNative(const Folder& folder, const NativeName& name);
// Removes an empty real folder; `notEmpty` tells when it failed because
// something lies in it.
bool RemoveEmptyFolderNative(const Folder& folder, const NativeName& name, bool* notEmpty);

enum class Moved { Done, Taken, Missing, Failed };
// Moves `from` in `folder` to `to` in `target`. `replace`: a file or link at
// `to` is replaced; otherwise the move fails as Taken when `to` is taken.
// Missing: nothing lies at `from`.
Moved MoveNative(const Folder& folder, const NativeName& from, const Folder& target,
                 const NativeName& to, bool replace);

// Bytes from the system's random source.
bool RandomBytes(void* buffer, size_t size);
// `stem` + "." + 16 random hexadecimal digits: a name no one can guess.
NativeName RandomName(const NativeName& stem);

// Opens `name` in `folder` as a file in `mode`: a creating mode makes a new
// one (as CreateNew: what lies there is not removed), readable too when
// ReadsBack(mode); otherwise it is opened for reading with others kept from
// writing. A final link is never followed; a folder is refused. The handle
// as File holds it. POSIX: a new file gets exactly `permissions` when given,
// otherwise 0666 less the umask.
bool OpenFileNative(const Folder& folder, const NativeName& name, File::Mode mode,
                    std::optional<uint32_t> permissions, intptr_t* handle);

// True when nothing below `folder` is a link and every name is one level
// (IsOneLevelName) in the narrow code page, down to a bounded depth and at
// most `maxEntries` entries.
bool HoldsOnlyPlainEntries(const Folder& folder, size_t maxEntries);

// The descriptor (POSIX) or handle (Windows) the folder holds; -1 when closed.
intptr_t NativeHandleOf(const Folder& folder);

#ifndef _WIN32
// The path the open folder was opened by or made from, as the journal names it.
const std::string& OpenedPathOf(const Folder& folder);
#endif

// True when the last file error says that nothing lies at a name.
bool LastErrorIsMissing();

// `path` (engine form) cut into the folder it lies in and its last name.
bool SplitParent(const char* path, std::string* parent, std::string* name);

// Marks the last file error as "access denied" (what a refused name gives).
void SetAccessDenied();

}  // namespace platform::detail
