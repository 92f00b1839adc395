// The updater's working folder: the running user's own, held open for the
// whole run, so that every file of the run is reached through the folder
// that was checked and never again through its name.
#pragma once

#include "platform/folder.h"

#include <string>

namespace platform {

struct PrivateFolder {
    Folder parent;         // the folder it lies in, held as well
    Folder folder;         // the working folder
    std::string name;      // its name in `parent`
    std::string path;      // where it is (engine form)
    bool asAsked = false;  // at the path asked for, not under another name or parent
};

// Opens the folder at `path` as the running user's own and holds it.
//
// An existing folder is kept, with what it holds, only when the handle
// opened on it shows a real folder (no link, junction or reparse point)
// owned by the user (Windows: or the Administrators group) that no one else
// may change (POSIX: not group- or other-writable; Windows:
// IsPrivateFolderDescriptor), holding no link and only names the engine can
// use, at most 64 levels deep; it is then set to mode 0700 (POSIX).
// Anything else at the name is displaced: a fresh folder is made under a
// random name beside it, held, and put in its place in one step (Linux:
// renameat2 with RENAME_NOREPLACE, or RENAME_EXCHANGE with what lies there,
// which so ends up under the random name; Windows: renamed by the handle
// that holds it, once what lies there is moved aside); what was displaced is then removed without
// following anything in it. When the name cannot be had (it is taken again
// at once, or what lies there cannot be moved), the run keeps the fresh
// folder under its random name (`asAsked` false). There is no count of
// tries to outlast.
//
// POSIX: when the folder above `path` lets others rename or remove what is
// in it (writable by group or others without the sticky bit, or owned by
// another user than root or the running user), the working folder is made
// instead in a root-only folder (SetPrivateFolderRefuge), itself opened this
// way. A sticky folder owned by root (/var/tmp, /tmp) is safe: the sticky bit
// keeps others from renaming or removing entries that are not theirs.
//
// Windows: a missing parent is made with CreateSharedTempRoot's rights. The
// parent's own rights are not relied on: the held folder cannot be renamed,
// deleted or replaced while it is held.
//
// `out->path` tells where the folder is. False with `reason` (naming the
// folder and, where one is in the way, its owner) when no folder could be
// had. To remove the folder at the end, close `folder` first (Windows: a held
// folder cannot be deleted), then `parent.RemoveTree(name)`.
bool OpenPrivateFolder(const char* path, PrivateFolder* out, std::string* reason);

// Makes the shared temporary root (Windows "c:\temp") when it is missing:
// others may list and read it, but not add, rename, delete or replace
// anything in it. Windows: full control for the system, the administrators
// and the running user, read and execute for authenticated users, all
// inherited. POSIX: mode 0755. False when it could not be made (also when
// it exists).
bool CreateSharedTempRoot(const char* path);

#ifndef _WIN32
// The root-only folder ("/var/cache/lksupdate", mode 0700) that takes the
// working folder when the requested folder's parent is not safe.
void SetPrivateFolderRefuge(const std::string& path);

// The name `path`'s entry takes in the refuge: its last level and a hash of
// the whole path, so that folders of one name asked for in different places
// (two installations' temporary folders) never meet there.
std::string RefugeNameOf(const std::string& path);

// The folder OpenPrivateFolder(path) puts its folder in, held: the folder
// above `path`, or the refuge (made and held as OpenPrivateFolder holds it,
// `inRefuge`) when others may rename what is in that one. `name` is the last
// level of `path`, or in the refuge RefugeNameOf(path). What must lie where the working folder lies
// (the updater's lock) is put there too. False with `reason` when neither can be had.
bool OpenPrivateFolderHome(const char* path, Folder* home, std::string* name, bool* inRefuge,
                           std::string* reason);

// The refuge, held: `create` makes it as OpenPrivateFolder makes it (false
// with `reason` when it cannot be had); otherwise only when it is there, a
// real folder (then `reason` may be null).
bool OpenPrivateFolderRefuge(bool create, Folder* out, std::string* reason);
#endif

}  // namespace platform
