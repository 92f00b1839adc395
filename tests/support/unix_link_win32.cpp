#include "support/unix_link_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace testsupport {

namespace {

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool Gone(const std::string& path) { return !Exists(path); }

// Runs a Unix program (under Wine) that changes `folder`, and waits, at most
// 30 s, for the changes the folder reports until `done(path)`. (The handle
// Wine gives for a Unix program is signalled before the program has run.)
bool RunUnix(const char* program, std::string command, const std::string& folder,
             bool (*done)(const std::string&), const std::string& path, std::string* why) {
    HANDLE change = FindFirstChangeNotificationA(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
    if (change == INVALID_HANDLE_VALUE) {
        *why = "no change notification for " + folder;
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    bool ok = CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process) != FALSE;
    if (!ok) {
        *why = std::string("Wine cannot start the Unix ") + program + ": error " +
               std::to_string(GetLastError());
    } else {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    ULONGLONG deadline = GetTickCount64() + 30000;
    while (ok && !done(path)) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            WaitForSingleObject(change, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
            *why = std::string(program) + " did not change " + path + " within 30 s";
            ok = false;
        }
        FindNextChangeNotification(change);
    }
    FindCloseChangeNotification(change);
    return ok;
}

}  // namespace

// The Unix path of a Windows path, through Wine's own export; empty outside Wine.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) {
        return std::string();
    }
    char* unix = toUnix(wide);
    std::string result = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Makes `name` in `folder` a symbolic link to `target` with the Unix ln;
// false (with `why`) where that cannot be done.
bool MakeUnixLink(const std::string& target, const std::string& folder, const std::string& name,
                  std::string* why) {
    std::string link = folder + "\\" + name;
    std::string unixTarget = UnixPath(target), unixLink = UnixPath(link);
    if (unixTarget.empty() || unixLink.empty()) {
        *why = "not under Wine: no Unix path for " + link;
        return false;
    }
    return RunUnix("Z:\\bin\\ln", "/bin/ln -s " + unixTarget + " " + unixLink, folder, Exists, link,
                   why);
}

bool MoveUnix(const std::string& folder, const std::string& from, const std::string& to,
              std::string* why) {
    std::string source = UnixPath(folder + "\\" + from), target = UnixPath(folder + "\\" + to);
    if (source.empty() || target.empty()) {
        *why = "not under Wine: no Unix path in " + folder;
        return false;
    }
    return RunUnix("Z:\\bin\\mv", "/bin/mv " + source + " " + target, folder, Exists,
                   folder + "\\" + to, why);
}

// Removes a link the test made, from the Unix side.
void RemoveUnixLink(const std::string& folder, const std::string& name) {
    std::string link = folder + "\\" + name, why;
    if (Exists(link)) {
        EXPECT_TRUE(
            RunUnix("Z:\\bin\\rm", "/bin/rm -f " + UnixPath(link), folder, Gone, link, &why))
            << why;
    }
}

}  // namespace testsupport
