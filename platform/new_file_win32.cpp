// A new file made in a held folder through the folder's own handle.
//
// NtCreateFile with the folder's handle as the root of the name resolves the
// name in that folder, whatever has since taken its path, and FILE_CREATE
// fails on any entry already there (a link included), so the file made is a
// new one in the held folder: no check of its path is needed afterwards.
// Under Wine that check is a request of the server per file.
#include "platform/folder_win32.h"

#include <winternl.h>

namespace platform {
namespace win32 {

namespace {

using NtCreateFileProc = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*,
                                          IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG, ULONG, ULONG,
                                          ULONG, void*, ULONG);
using StatusToErrorProc = ULONG(NTAPI*)(NTSTATUS);

struct NtFunctions {
    NtCreateFileProc create = nullptr;
    StatusToErrorProc toError = nullptr;
};

// Looked up, not imported: the programs' import lists stay the system DLLs
// they name.
const NtFunctions& Nt() {
    static const NtFunctions functions = [] {
        NtFunctions found;
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll) {
            found.create = reinterpret_cast<NtCreateFileProc>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtCreateFile")));
            found.toError = reinterpret_cast<StatusToErrorProc>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        return found;
    }();
    return functions;
}

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);

}  // namespace

bool CanCreateNewIn() { return Nt().create && Nt().toError; }

HANDLE CreateNewIn(HANDLE folder, const std::wstring& name, DWORD access) {
    const NtFunctions& nt = Nt();
    size_t bytes = name.size() * sizeof(wchar_t);
    if (!nt.create || !nt.toError || bytes == 0 || bytes > 0xFFFE) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(bytes);
    text.MaximumLength = static_cast<USHORT>(bytes);
    OBJECT_ATTRIBUTES attributes;
    // Without OBJ_CASE_INSENSITIVE: Windows compares names regardless of
    // case in any event (the object manager adds that flag to every open by
    // default), while Wine, asked for it, reads through the whole folder for
    // each name it does not find as given, which a new file's never is.
    InitializeObjectAttributes(&attributes, &text, 0, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // What CreateFileW adds to CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT.
    NTSTATUS status =
        nt.create(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                  FILE_ATTRIBUTE_NORMAL, 0, FILE_CREATE,
                  FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                  nullptr, 0);
    if (status < 0) {
        // CreateFileW's own error for a name taken.
        SetLastError(status == kNameCollision ? ERROR_FILE_EXISTS : nt.toError(status));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace win32
}  // namespace platform
