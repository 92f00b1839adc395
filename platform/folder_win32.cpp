// A held folder on Windows: a handle without delete sharing, and each entry
// opened by the folder's final path and its name as itself (never through a
// reparse point), then checked to be that entry of that folder.
#include "platform/folder_win32.h"

#include "platform/folder_native.h"

#include <ntsecapi.h>

#include <cstring>
#include <vector>

namespace platform {

namespace win32 {

bool ToWide(std::string_view text, std::wstring* out) {
    out->clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > 0x7FFFFFFF) {
        return false;
    }
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) {
        return false;
    }
    out->resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, &(*out)[0], n) == n;
}

bool FromWide(const std::wstring& text, std::string* out) {
    out->clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > 0x7FFFFFFF) {
        return false;
    }
    int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                nullptr, &lossy);
    if (n <= 0 || lossy) {
        return false;  // a name the code page cannot write would name another file
    }
    out->resize(static_cast<size_t>(n));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, &(*out)[0], n,
                               nullptr, &lossy) == n &&
           !lossy;
}

bool FinalPath(HANDLE handle, std::wstring* out) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), size,
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n > 32768) {
            return false;
        }
        if (n < size) {
            out->assign(buffer.data(), n);
            return true;
        }
        buffer.resize(n + 1);
    }
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

namespace {

// IsEntryOf, giving the entry's final path in `found`.
bool IsEntryAt(const Folder& folder, const std::wstring& name, HANDLE entry, std::wstring* found) {
    return FinalPath(entry, found) && SamePath(*found, Join(folder.state()->path, name));
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // The file system's own case may differ from the name asked for.
    return a.size() == b.size() && a.size() < 0x7FFFFFFF &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsEntryOf(const Folder& folder, const std::wstring& name, HANDLE entry) {
    std::wstring found;
    return IsEntryAt(folder, name, entry, &found);
}

bool QueryAttributes(HANDLE handle, DWORD* attributes) {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
        return false;
    }
    *attributes = info.FileAttributes;
    return true;
}

HANDLE OpenEntry(const Folder& folder, const std::wstring& name, DWORD access) {
    return CreateFileW(Join(folder.state()->path, name).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, kEntryFlags, nullptr);
}

bool RenameByHandle(HANDLE handle, const std::wstring& target, bool replace) {
    size_t bytes = target.size() * sizeof(wchar_t);
    if (bytes > 0xFFFF) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    return SetFileInformationByHandle(handle, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
}

bool DeleteByHandle(HANDLE handle) {
    FILE_DISPOSITION_INFO info = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != FALSE;
}

void AdoptChecked(UniqueFileHandle handle, std::wstring path, Folder* folder) {
    auto state = std::make_unique<Folder::State>();
    state->handle = std::move(handle);
    state->path = std::move(path);
    folder->Adopt(std::move(state));
}

bool AdoptFolder(UniqueFileHandle handle, Folder* folder) {
    DWORD attributes = 0;
    auto state = std::make_unique<Folder::State>();
    if (!QueryAttributes(handle.get(), &attributes) || !IsFolder(attributes) ||
        !FinalPath(handle.get(), &state->path)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    state->handle = std::move(handle);
    folder->Adopt(std::move(state));
    return true;
}

}  // namespace win32

using namespace win32;

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

void Folder::Adopt(std::unique_ptr<State> state) { m_state = std::move(state); }

bool Folder::Open(const char* path, bool followLink) {
    Close();
    std::string parentPath, name;
    if (!followLink && detail::SplitParent(path, &parentPath, &name)) {
        // As an entry of the folder above: Wine follows a Unix link even
        // when asked not to, and only the check after the open sees it.
        Folder parent;
        return parent.Open(parentPath.c_str(), true) && parent.OpenFolder(name, this);
    }
    std::wstring wide;
    if (!path || !*path || !ToWide(path, &wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    DWORD flags = followLink ? FILE_FLAG_BACKUP_SEMANTICS : kEntryFlags;
    UniqueFileHandle handle(CreateFileW(wide.c_str(), kHeldFolderAccess, kHeldFolderShare, nullptr,
                                        OPEN_EXISTING, flags, nullptr));
    return handle && AdoptFolder(std::move(handle), this);
}

bool Folder::IsOpen() const { return m_state && m_state->handle; }

void Folder::Close() { m_state.reset(); }

std::string Folder::Path() const {
    std::string path;
    if (!m_state || !FromWide(m_state->path, &path)) {
        return std::string();
    }
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) {
        return "\\" + path.substr(7);
    }
    return path.compare(0, 4, "\\\\?\\") == 0 ? path.substr(4) : path;
}

FileAttributes Folder::Look(std::string_view name) const {
    FileAttributes attrs;
    detail::NativeName native;
    if (!IsOpen() || !detail::ToNativeName(name, &native)) {
        return attrs;
    }
    // GetFileAttributesW describes a reparse point itself, never its target.
    DWORD value = GetFileAttributesW(Join(m_state->path, native).c_str());
    if (value == INVALID_FILE_ATTRIBUTES) {
        return attrs;
    }
    attrs.exists = true;
    attrs.link = IsLink(value);
    attrs.directory = IsFolder(value);
    attrs.readOnly = (value & FILE_ATTRIBUTE_READONLY) != 0;
    return attrs;
}

bool Folder::FilePermissions(std::string_view, uint32_t*) const { return false; }

bool Folder::LinkInto(std::string_view, const Folder&, std::string_view) const {
    // A second name would keep the rights of the folder the file was made in.
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool Folder::SetDosAttributes(std::string_view name, uint32_t attributes) const {
    detail::NativeName native;
    if (!IsOpen() || !detail::ToNativeName(name, &native)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    UniqueFileHandle handle(OpenEntry(*this, native, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    DWORD current = 0;
    if (!handle) {
        return false;
    }
    // Wine opens the target of a Unix link even as a reparse point: only
    // the file found at its own name is changed.
    if (!QueryAttributes(handle.get(), &current) || IsLink(current) ||
        (current & FILE_ATTRIBUTE_DIRECTORY) != 0 || !IsEntryOf(*this, native, handle.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    FILE_BASIC_INFO info = {};  // times of 0 stay as they are
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(handle.get(), FileBasicInfo, &info, sizeof info) != FALSE;
}

namespace detail {

namespace {

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Clears the read-only attribute, which keeps a file or folder from deletion.
bool MakeDeletable(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return true;
    }
    FILE_BASIC_INFO info = {};
    info.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0) {
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != FALSE;
}

constexpr DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

}  // namespace

bool ToNativeName(std::string_view name, NativeName* out) {
    return IsOneLevelName(name) && ToWide(name, out);
}

bool FromNativeName(const NativeName& name, std::string* out) { return FromWide(name, out); }

bool ListNative(const Folder& folder, std::vector<NativeEntry>* entries) {
    entries->clear();
    if (!folder.IsOpen()) {
        return false;
    }
    // Listed through a handle of its own, opened again from the held one,
    // not by a path: Wine keeps the names it read at a handle's first
    // listing for every later one, so a folder held since it was first
    // looked at would list none of what was made in it since (the "both"
    // listing: the others are Windows 8 and later).
    UniqueFileHandle own(ReOpenFile(folder.state()->handle.get(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    FILE_FLAG_BACKUP_SEMANTICS));
    if (!own) {
        return false;
    }
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG));
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(own.get(), kind, buffer.data(), bytes)) {
            return GetLastError() == ERROR_NO_MORE_FILES;
        }
        kind = FileIdBothDirectoryInfo;
        const unsigned char* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            NativeName name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                entries->push_back({std::move(name), IsFolder(info->FileAttributes),
                                    IsLink(info->FileAttributes)});
            }
            if (info->NextEntryOffset == 0) {
                break;
            }
            at += info->NextEntryOffset;
        }
    }
}

Opened OpenFolderNative(const Folder& folder, const NativeName& name, bool, Folder* out) {
    out->Close();
    UniqueFileHandle handle(CreateFileW(Join(folder.state()->path, name).c_str(), kHeldFolderAccess,
                                        kHeldFolderShare, nullptr, OPEN_EXISTING, kEntryFlags,
                                        nullptr));
    DWORD attributes = 0;
    if (!handle) {
        return IsMissing(GetLastError()) ? Opened::Missing : Opened::Failed;
    }
    if (!QueryAttributes(handle.get(), &attributes)) {
        return Opened::Failed;
    }
    if (!IsFolder(attributes)) {
        return Opened::NotAFolder;
    }
    // Its final path, found once for the check, is the one it is held at.
    std::wstring path;
    if (!IsEntryAt(folder, name, handle.get(), &path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Opened::Failed;
    }
    AdoptChecked(std::move(handle), std::move(path), out);
    return Opened::Folder;
}

bool CreateFolderNative(const Folder& folder, const NativeName& name, uint32_t) {
    return CreateDirectoryW(Join(folder.state()->path, name).c_str(), nullptr) != FALSE;
}

namespace {

// Wine opens a file for a change of its attributes as for writing, which its
// read-only bit refuses to a user who is not root: the bit is cleared by the
// name first, once a handle that only reads attributes showed the entry to
// be the held folder's own file.
bool ClearReadOnlyByName(const Folder& folder, const NativeName& name) {
    UniqueFileHandle look(OpenEntry(folder, name, FILE_READ_ATTRIBUTES));
    DWORD attributes = 0;
    if (!look || !QueryAttributes(look.get(), &attributes) || IsFolder(attributes) ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 || !IsEntryOf(folder, name, look.get())) {
        return false;
    }
    DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesW(Join(folder.state()->path, name).c_str(),
                              cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared) != FALSE;
}

}  // namespace

bool RemoveNonFolderNative(const Folder& folder, const NativeName& name) {
    UniqueFileHandle handle(OpenEntry(folder, name, kDeleteAccess));
    if (!handle && GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnlyByName(folder, name)) {
        handle.reset(OpenEntry(folder, name, kDeleteAccess));
    }
    DWORD attributes = 0;
    if (!handle) {
        return IsMissing(GetLastError());
    }
    // Wine opens the target of a Unix symbolic link even as a reparse point
    // (and DeleteFileW then deletes that target): an entry found elsewhere
    // than at its name is left alone.
    if (!QueryAttributes(handle.get(), &attributes) || IsFolder(attributes) ||
        !IsEntryOf(folder, name, handle.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!MakeDeletable(handle.get(), attributes)) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // Wine judges deletion by the attribute the file had when it was
        // opened: a handle opened after the change may delete it.
        handle.reset(OpenEntry(folder, name, kDeleteAccess));
        if (!handle || !IsEntryOf(folder, name, handle.get())) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    return DeleteByHandle(handle.get());
}

bool RemoveEmptyFolderNative(const Folder& folder, const NativeName& name, bool* notEmpty) {
    *notEmpty = false;
    UniqueFileHandle handle(OpenEntry(folder, name, kDeleteAccess));
    DWORD attributes = 0;
    if (!handle) {
        return IsMissing(GetLastError());
    }
    // Whatever lies there now (a link put in its place) goes as what it is.
    if (!QueryAttributes(handle.get(), &attributes) || !IsEntryOf(folder, name, handle.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (MakeDeletable(handle.get(), attributes) && DeleteByHandle(handle.get())) {
        return true;
    }
    *notEmpty = GetLastError() == ERROR_DIR_NOT_EMPTY;
    return false;
}

Moved MoveNative(const Folder& folder, const NativeName& from, const Folder& target,
                 const NativeName& to, bool replace) {
    UniqueFileHandle handle(OpenEntry(folder, from, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES));
    if (!handle) {
        return IsMissing(GetLastError()) ? Moved::Missing : Moved::Failed;
    }
    if (!IsEntryOf(folder, from, handle.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Moved::Failed;
    }
    if (RenameByHandle(handle.get(), Join(target.state()->path, to), replace)) {
        return Moved::Done;
    }
    DWORD error = GetLastError();
    return !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
               ? Moved::Taken
               : Moved::Failed;
}

bool RandomBytes(void* buffer, size_t size) {
    return size <= 0xFFFFFFFF && RtlGenRandom(buffer, static_cast<ULONG>(size)) != FALSE;
}

bool OpenFileNative(const Folder& folder, const NativeName& name, File::Mode mode,
                    std::optional<uint32_t>, intptr_t* handle) {
    bool create = Creates(mode);
    DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE;
    if (create && CanCreateNewIn()) {
        // A new file made through the folder's handle is its entry: nothing
        // to check.
        HANDLE made = CreateNewIn(folder.state()->handle.get(), name,
                                  ReadsBack(mode) ? access | GENERIC_READ : access);
        if (made == INVALID_HANDLE_VALUE) {
            return false;
        }
        *handle = reinterpret_cast<intptr_t>(made);
        return true;
    }
    std::wstring path = Join(folder.state()->path, name);
    UniqueFileHandle file(
        mode == File::Mode::ReadWriteExisting
            ? CreateFileW(path.c_str(), access | GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
        : create ? CreateFileW(path.c_str(), ReadsBack(mode) ? access | GENERIC_READ : access, 0,
                               nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                 : CreateFileW(path.c_str(), GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                   FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    DWORD attributes = 0;
    if (!file) {
        return false;
    }
    // A link opened as itself, or a folder, is no file to read or write; a
    // file made anywhere but in this folder is taken back.
    if (!QueryAttributes(file.get(), &attributes) ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !IsEntryOf(folder, name, file.get())) {
        if (create) {
            DeleteByHandle(file.get());
        }
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    *handle = reinterpret_cast<intptr_t>(file.release());
    return true;
}

intptr_t NativeHandleOf(const Folder& folder) {
    return folder.IsOpen() ? reinterpret_cast<intptr_t>(folder.state()->handle.get()) : -1;
}

bool LastErrorIsMissing() { return IsMissing(GetLastError()); }

void SetAccessDenied() { SetLastError(ERROR_ACCESS_DENIED); }

}  // namespace detail

bool Folder::RenameOpenFile(File& file, std::string_view from, std::string_view to) const {
    return RenameKeepingOpen(file, from, to) && file.Close();
}

bool Folder::RenameKeepingOpen(File& file, std::string_view from, std::string_view to) const {
    detail::NativeName nativeFrom, nativeTo;
    if (!IsOpen() || !file.IsOpen() || !detail::ToNativeName(from, &nativeFrom) ||
        !detail::ToNativeName(to, &nativeTo)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return RenameByHandle(reinterpret_cast<HANDLE>(file.m_handle), Join(m_state->path, nativeTo),
                          true);
}

bool Folder::RemoveOpenFile(File& file, std::string_view name) const {
    // Deleted at the close; a read-only file refuses this and goes by its
    // name, as RemoveFile takes it.
    bool marked =
        IsOpen() && file.IsOpen() && DeleteByHandle(reinterpret_cast<HANDLE>(file.m_handle));
    bool closed = file.Close();
    return marked ? closed : RemoveFile(name);
}

}  // namespace platform
