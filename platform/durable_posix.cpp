// Flushes on POSIX: a file's data, a folder's entries, a whole file system.
#include "platform/folder.h"
#include "platform/folder_native.h"
#include "platform/fs.h"
#include "platform/fs_journal.h"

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

bool File::Flush() {
    if (m_handle == kInvalid || !Retried(DataSync, static_cast<int>(m_handle))) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FileFlushed(m_handle);
    }
    return true;
}

bool Folder::Flush() const {
    if (!IsOpen() || !Retried(fsync, static_cast<int>(detail::NativeHandleOf(*this)))) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FolderFlushed(detail::OpenedPathOf(*this));
    }
    return true;
}

bool Folder::FlushFileSystem() const {
    if (!IsOpen() || !Retried(FileSystemSync, static_cast<int>(detail::NativeHandleOf(*this)))) {
        return false;
    }
    if (FsJournal* journal = ActiveFsJournal()) {
        journal->FileSystemFlushed(detail::OpenedPathOf(*this));
    }
    return true;
}

}  // namespace platform
