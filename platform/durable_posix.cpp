// Flushes on POSIX: a file's data and a folder's entries.
#include "platform/folder.h"
#include "platform/folder_native.h"
#include "platform/fs.h"
#include "platform/fs_journal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Calls `flush` until it succeeds or fails with anything but EINTR, leaving that errno for the
// caller.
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
// fdatasync skips metadata that isn't needed to read the data back, such as times; other systems
// use fsync.
int DataSync(int fd) { return fdatasync(fd); }
// Offset 0 and length 0 cover the whole file; the write-out starts without waiting for it to
// finish.
int StartWriteOut(int fd) { return sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
#else
int DataSync(int fd) { return fsync(fd); }
int StartWriteOut(int) { return 0; }
#endif

}  // namespace

void File::StartFlush() {
    if (m_handle != kInvalid) {
        Retried(StartWriteOut, static_cast<int>(m_handle));  // a hint: Flush says the outcome
    }
}

bool File::Flush() {
    if (m_handle == kInvalid || !Retried(DataSync, static_cast<int>(m_handle))) {
        return false;
    }
    // The journal hears of a flush only after it has succeeded.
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

}  // namespace platform
