// Flushes on Windows: a file's data and a folder's entries.
// FlushFileBuffers needs a handle with write access; the held folder's has
// none, so a second handle is opened and checked to be the same folder.
#include "platform/folder_win32.h"
#include "platform/fs.h"

#include <string>

namespace platform {

using namespace win32;

namespace {

// The file's index on its volume (NtQueryInformationFile, class
// FileInternalInformation): under Wine the inode, read from the open file
// without a request of the server.
bool IndexOf(HANDLE handle, LONGLONG* index) {
    struct IoStatus {
        union {
            LONG status;
            void* pointer;
        };
        ULONG_PTR information;
    };
    using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    constexpr int kFileInternalInformation = 6;
    static const Query query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll ? reinterpret_cast<Query>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                     : nullptr;
    }();
    IoStatus status = {};
    LARGE_INTEGER value = {};
    if (!query || query(handle, &status, &value, sizeof value, kFileInternalInformation) < 0) {
        return false;
    }
    *index = value.QuadPart;
    return true;
}

// `writable`, opened by the held folder's final path, is that folder: its
// own final path is the same (so it is on the same volume) and so is its
// index there. Not GetFileInformationByHandle: that one asks for the
// volume's serial number too, which under Wine is a round trip to the mount
// manager process each time (about a dozen requests of the server a call).
bool SameFolder(const Folder::State& held, HANDLE writable) {
    std::wstring path;
    LONGLONG a = 0, b = 0;
    if (IndexOf(held.handle.get(), &a) && IndexOf(writable, &b)) {
        return a == b && FinalPath(writable, &path) && SamePath(path, held.path);
    }
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(held.handle.get(), &x) &&
           GetFileInformationByHandle(writable, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

// Windows writes a file's data out on its own; FlushFileBuffers waits for it.
void File::StartFlush() {}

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
    return writable && SameFolder(*m_state, writable.get()) &&
           FlushFileBuffers(writable.get()) != FALSE;
}

}  // namespace platform
