/*
 * Windows implementation of the platform file layer: free functions wrap ANSI Win32 calls and
 * return true on success, leaving the thread's last error for LastFileError and
 * LastErrorIsTooManyOpen to read. File keeps one Win32 handle as the integer m_handle; Open sets
 * it, Close gives it up, and the attribute and time methods read or write FILE_BASIC_INFO through
 * it. Reparse points are reported as links and never followed: opens use
 * FILE_FLAG_OPEN_REPARSE_POINT and then refuse links and folders. Times travel either as a packed
 * DOS value in local time (date in the high 16 bits) or as a raw UTC FILETIME count.
 */
#include "platform/fs.h"

#include "platform/win32_handles.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform {

// A null path gives an empty string; any other path is copied unchanged.
std::string NativePath(const char* path) { return path ? path : ""; }

// Any failure of the query returns attrs as default-constructed.
FileAttributes GetAttributes(const char* path) {
    FileAttributes attrs;
    // GetFileAttributesA describes a reparse point itself, never its target.
    DWORD value = GetFileAttributesA(path);
    if (value == INVALID_FILE_ATTRIBUTES) {
        return attrs;
    }
    attrs.exists = true;
    attrs.link = (value & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder reports as a link only, so a caller walking folders does not descend
    // through it.
    attrs.directory = !attrs.link && (value & FILE_ATTRIBUTE_DIRECTORY) != 0;
    attrs.readOnly = (value & FILE_ATTRIBUTE_READONLY) != 0;
    return attrs;
}

// There are no POSIX permission bits here: this always fails and leaves the output untouched.
bool GetFilePermissions(const char*, uint32_t*) { return false; }

bool CreateDir(const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }
bool RemoveDir(const char* path) { return RemoveDirectoryA(path) != FALSE; }
bool RemoveFile(const char* path) { return DeleteFileA(path) != FALSE; }
// FALSE for bFailIfExists lets the copy overwrite an existing destination.
bool CopyFileOver(const char* from, const char* to) { return CopyFileA(from, to, FALSE) != FALSE; }

bool MoveReplace(const char* from, const char* to) {
    // WRITE_THROUGH makes the call return only once the move has reached the disk.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool SetDosAttributes(const char* path, uint32_t attributes) {
    DWORD now = GetFileAttributesA(path);
    // A missing path or a reparse point fails without changing anything; otherwise `attributes`
    // replaces all settable attributes at once.
    if (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    return SetFileAttributesA(path, attributes) != FALSE;
}

bool GetFullPath(const char* path, char* out, size_t outSize) {
    // A size above MAXDWORD is refused because the DWORD cast below would cut it short.
    if (!path || !*path || !out || outSize == 0 || outSize > MAXDWORD) {
        return false;
    }
    DWORD n = GetFullPathNameA(path, static_cast<DWORD>(outSize), out, nullptr);
    // On success the count excludes the terminator; when the buffer is too small it is the needed
    // size including it. For example, outSize 10 and a 12-character result give 13, so this
    // returns false.
    return n > 0 && n < outSize;
}

FILE* OpenStdio(const char* path, const char* mode) { return fopen(path, mode); }

bool ListDir(const char* path, std::vector<DirEntry>* entries) {
    entries->clear();
    // path must not be null: the pattern is built from it directly.
    std::string pattern = std::string(path) + "\\*";
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(FindFirstFileA(pattern.c_str(), &data));
    if (!find) {
        // ERROR_FILE_NOT_FOUND means nothing matched, so it counts as success with the list left
        // empty; any other error fails.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0) {
            continue;
        }
        bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries->push_back({data.cFileName,
                            !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                            link});
    } while (FindNextFileA(find.get(), &data));
    return true;
}

bool SetFileTimeFromDos(const char* path, uint32_t dosDateTime) {
    // Share mode 0 makes the open fail while another handle has the file open.
    UniqueFileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    FILETIME created, accessed, written, local, utc;
    // The DOS value is split into date (high word) and time (low word), read as local time and
    // turned into UTC. It becomes both the creation and the write time; the access time is written
    // back as just read.
    return GetFileTime(file.get(), &created, &accessed, &written) &&
           DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                 static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &utc) && SetFileTime(file.get(), &utc, &accessed, &utc);
}

uint32_t GetFileDosTime(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    WORD date = 0, time = 0;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time)) {
        return 0;
    }
    // Same packing that SetFileTimeFromDos splits; every failure yields 0.
    return (static_cast<uint32_t>(date) << 16) | time;
}

// Must be called before any other Win32 call replaces the thread's last error.
unsigned long LastFileError() { return GetLastError(); }

bool LastErrorIsTooManyOpen() {
    DWORD error = GetLastError();
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES;
}

// Clears the error so a later check does not see one left over from an earlier call.
void ClearLastFileError() { SetLastError(ERROR_SUCCESS); }

// No handle limit is tracked here: the requested count is returned as available.
size_t FreeFileHandles(size_t enough) { return enough; }

namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Attributes and times through an open handle. Not GetFileInformationByHandle:
// that one also asks for the volume's serial number, which under Wine is a
// round trip to its mount manager process on every call.
bool QueryBasicInfo(HANDLE handle, FILE_BASIC_INFO* info) {
    return GetFileInformationByHandleEx(handle, FileBasicInfo, info, sizeof *info) != FALSE;
}

// Zero times and attributes in FILE_BASIC_INFO leave those as they are.
bool SetBasicInfo(intptr_t handle, FILE_BASIC_INFO info) {
    // -1 is the integer form of INVALID_HANDLE_VALUE, which a closed File passes.
    return handle != -1 &&
           SetFileInformationByHandle(AsHandle(handle), FileBasicInfo, &info, sizeof info);
}

HANDLE CreateNewForWriting(const char* path, bool readBack) {
    DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    // CREATE_NEW fails when the name exists, so nothing already there is opened or followed. The
    // attribute rights let Open query the new handle and the setters change it.
    return CreateFileA(path, readBack ? access | GENERIC_READ : access, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// DeleteFileA removes a link itself and refuses a read-only file, as
// CREATE_ALWAYS would; the new file made after it is then never one with
// another name.
bool RemoveForReplacing(const char* path) {
    DWORD now = GetFileAttributesA(path);
    if (now == INVALID_FILE_ATTRIBUTES) {
        return true;  // gone since the name was found taken
    }
    // A link to a folder must go with RemoveDirectoryA, which removes the link itself. Everything
    // else goes with DeleteFileA.
    return (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (now & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? RemoveDirectoryA(path) != FALSE
               : DeleteFileA(path) != FALSE;
}

// Either code means something already holds the name.
bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

LARGE_INTEGER AsLarge(int64_t value) {
    LARGE_INTEGER large;
    large.QuadPart = value;
    return large;
}

bool DosToUtc(uint32_t dosDateTime, int64_t* time) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                               static_cast<WORD>(dosDateTime & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc)) {
        return false;
    }
    *time =
        static_cast<int64_t>((static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime);
    return true;
}

}  // namespace

bool File::Open(const char* path, Mode mode) {
    // A File that is reopened first gives up its previous handle; it stays closed if this open
    // fails.
    Close();
    HANDLE opened;
    if (mode == Mode::ReadWriteExisting) {
        opened = CreateFileA(
            path,
            GENERIC_READ | GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE, 0,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    } else if (!Creates(mode)) {
        // Readers share read access only, so other readers may open the file but writers cannot.
        opened = CreateFileA(
            path, GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
    } else {
        opened = CreateNewForWriting(path, ReadsBack(mode));
        // What lies there goes only once the name is found taken: a new
        // name, the usual case, costs the one call.
        if (opened == INVALID_HANDLE_VALUE && ReplacesWhatLiesThere(mode) &&
            NameTaken(GetLastError())) {
            // A failed removal returns with its own error; a failed second create is caught by the
            // check below.
            if (!RemoveForReplacing(path)) {
                return false;
            }
            opened = CreateNewForWriting(path, ReadsBack(mode));
        }
    }
    UniqueFileHandle file(opened);
    if (!file) {
        return false;
    }
    // A link opened as itself, or a folder, is no file to read or write.
    FILE_BASIC_INFO info;
    if (!QueryBasicInfo(file.get(), &info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        // Refused opens report access denied, so callers see one error for both cases.
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The handle passes from the guard into m_handle only after every check has passed.
    m_handle = reinterpret_cast<intptr_t>(file.release());
    return true;
}

// The permission argument has no meaning here and is ignored.
bool File::Open(const char* path, Mode mode, uint32_t) { return Open(path, mode); }

bool File::GetDosAttributes(uint32_t* attributes) const {
    int64_t time = 0;
    // The write time is fetched alongside the attributes and dropped.
    return GetDosAttributesAndWriteTime(attributes, &time);
}

bool File::SetDosAttributes(uint32_t attributes) {
    FILE_BASIC_INFO info = {};
    // In FILE_BASIC_INFO a zero means "leave as is", so 0 becomes FILE_ATTRIBUTE_NORMAL to clear
    // the attributes. The zeroed times stay untouched.
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetBasicInfo(m_handle, info);
}

bool File::SetTimeFromDos(uint32_t dosDateTime) {
    FILE_BASIC_INFO info = {};
    int64_t utc = 0;
    if (!DosToUtc(dosDateTime, &utc)) {
        return false;
    }
    // Creation and write times get the same instant; access and change times stay zero and so
    // unchanged.
    info.CreationTime = info.LastWriteTime = AsLarge(utc);
    return SetBasicInfo(m_handle, info);
}

bool File::GetWriteTime(int64_t* time) const {
    uint32_t attributes = 0;
    return GetDosAttributesAndWriteTime(&attributes, time);
}

// With no permissions to set, the result only says whether a file is open.
bool File::SetPermissions(uint32_t) { return m_handle != kInvalid; }

bool File::SetWriteTime(int64_t time) {
    FILE_BASIC_INFO info = {};
    // `time` is a raw UTC FILETIME count, the form GetWriteTime returns. A zero would leave the
    // time unchanged.
    info.LastWriteTime = AsLarge(time);
    return SetBasicInfo(m_handle, info);
}

bool File::GetDosAttributesAndWriteTime(uint32_t* attributes, int64_t* time) const {
    FILE_BASIC_INFO info;
    if (m_handle == kInvalid || !QueryBasicInfo(AsHandle(m_handle), &info)) {
        return false;
    }
    *attributes = info.FileAttributes;
    *time = info.LastWriteTime.QuadPart;
    return true;
}

bool File::SetWriteTimeAndDosAttributes(int64_t time, uint32_t attributes) {
    FILE_BASIC_INFO info = {};
    info.LastWriteTime = AsLarge(time);
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetBasicInfo(m_handle, info);
}

bool File::SetDosTimeAndAttributes(uint32_t dosDateTime, uint32_t attributes) {
    FILE_BASIC_INFO info = {};
    int64_t utc = 0;
    if (!DosToUtc(dosDateTime, &utc)) {
        return false;
    }
    // One call: the time is set before the attributes, so a file made
    // read-only here still takes it.
    info.CreationTime = info.LastWriteTime = AsLarge(utc);
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetBasicInfo(m_handle, info);
}

long File::Read(void* buffer, size_t size) {
    DWORD got = 0;
    // Each read is capped at 0x40000000 bytes so the count fits a DWORD and the result a long. A 3
    // GiB request reads at most 1 GiB; at end of file it returns 0.
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer, want, &got, nullptr)) {
        return -1;
    }
    return static_cast<long>(got);
}

bool File::Seek(int64_t offset, int origin, int64_t* position) {
    // Any origin other than SEEK_SET or SEEK_CUR is treated as SEEK_END.
    DWORD method = origin == SEEK_SET ? FILE_BEGIN : origin == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance;
    LARGE_INTEGER at;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(m_handle), distance, &at, method)) {
        return false;
    }
    if (position) {
        *position = at.QuadPart;
    }
    return true;
}

bool File::Write(const void* buffer, size_t size) {
    const char* p = static_cast<const char*>(buffer);
    while (size > 0) {
        // Large writes go in pieces of at most 0x40000000 bytes: 3 GiB takes three calls. A short
        // or failed piece stops with false, and earlier pieces stay written.
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), p, chunk, &written, nullptr) ||
            written != chunk) {
            return false;
        }
        p += chunk;
        size -= chunk;
    }
    return true;
}

bool File::Empty() {
    FILE_END_OF_FILE_INFO end{};
    // A zeroed end-of-file position truncates the file to length 0.
    return m_handle != kInvalid &&
           SetFileInformationByHandle(reinterpret_cast<HANDLE>(m_handle), FileEndOfFileInfo, &end,
                                      sizeof end) != FALSE;
}

bool File::Close() {
    if (m_handle == kInvalid) {
        // Closing a File that is not open returns false.
        return false;
    }
    UniqueFileHandle handle(reinterpret_cast<HANDLE>(m_handle));
    // m_handle is reset before CloseHandle, so the File counts as closed even when CloseHandle
    // fails.
    m_handle = kInvalid;
    return CloseHandle(handle.release()) != FALSE;
}

}  // namespace platform
