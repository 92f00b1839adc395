// Flushes on Windows: a file's data and a folder's entries.
// FlushFileBuffers needs a handle with write access; the held folder's has
// none, so a second handle is opened and checked to be the same folder.
#include "platform/folder_win32.h"
#include "platform/fs.h"

namespace platform {

using namespace win32;

namespace {

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool File::Flush() {
    return m_handle != kInvalid && FlushFileBuffers(reinterpret_cast<HANDLE>(m_handle)) != FALSE;
}

bool Folder::Flush() const {
    if (!IsOpen()) {
        return false;
    }
    UniqueFileHandle writable(CreateFileW(m_state->path.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, kEntryFlags, nullptr));
    return writable && SameFile(writable.get(), m_state->handle.get()) &&
           FlushFileBuffers(writable.get()) != FALSE;
}

// A volume flush needs an administrator and writes out every other
// program's data too: files are flushed one by one instead.
bool Folder::FlushFileSystem() const {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

}  // namespace platform
