// A lock file of the running user's own in a held folder, locked with flock.
// Whatever else lies at its name is moved aside in one step and removed;
// every file is reached from the held folder, and never through a link.
#pragma once

#ifndef _WIN32

#include "platform/folder.h"
#include "platform/posix_handles.h"

#include <string>

namespace platform {

enum class LockTaken {
    Held,       // the descriptor holds the lock of the file at the name
    Busy,       // another process holds it
    Unmovable,  // another user's entry lies at the name, and this user may not move it
    Failed,     // no lock file could be had
};

// Locks the file `name` in `folder`. A regular file there with one name,
// the user's own and no one else's to open (mode 0600 or less), is used as
// it is. Anything else (a folder, FIFO, socket or link, another user's file,
// one others may read or that has other names) is displaced by a new lock
// file, made under a random name and locked before it takes the name (Linux:
// renameat2 with RENAME_NOREPLACE, or RENAME_EXCHANGE with what lies there),
// then removed without following anything in it. What turns out to be the
// user's own lock file that another process holds, put there meanwhile, goes
// back: Busy. `reason` names the file, for Unmovable also its owner.
LockTaken TakeLockFile(const Folder& folder, const std::string& name, UniqueFd* lock,
                       std::string* reason);

// Locks `name` in `folder` only when it is the user's own lock file
// already: nothing is made or moved. Held, Busy, or else Failed.
LockTaken LockOwnLockFile(const Folder& folder, const std::string& name, UniqueFd* lock);

}  // namespace platform

#endif
