// The DOS read-only attribute in POSIX permission bits, the same for a path
// and for a file in a held folder.
#pragma once

#ifndef _WIN32

#include <sys/stat.h>

namespace platform {

// Read-only: no one may write it.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Read-only takes every write permission away; its absence gives the owner's back.
inline mode_t WithReadOnly(mode_t mode, bool readOnly) {
    mode &= 07777;
    return readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

}  // namespace platform

#endif
