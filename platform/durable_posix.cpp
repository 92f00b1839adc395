// Flushes on POSIX: a file's data, a folder's entries, a whole file system.
#include "platform/folder.h"
#include "platform/folder_native.h"
#include "platform/fs.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

bool Retried(int (*flush)(int), int fd) {
    for (;;) {
        if (flush(fd) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

#ifdef __linux__
int DataSync(int fd) { return fdatasync(fd); }
int FileSystemSync(int fd) { return syncfs(fd); }
#else
int DataSync(int fd) { return fsync(fd); }
int FileSystemSync(int) {
    sync();
    return 0;
}
#endif

}  // namespace

bool File::Flush() { return m_handle != kInvalid && Retried(DataSync, static_cast<int>(m_handle)); }

bool Folder::Flush() const {
    return IsOpen() && Retried(fsync, static_cast<int>(detail::NativeHandleOf(*this)));
}

bool Folder::FlushFileSystem() const {
    return IsOpen() && Retried(FileSystemSync, static_cast<int>(detail::NativeHandleOf(*this)));
}

}  // namespace platform
