// The working folder on Windows: judged on the handle it is then held by; a
// fresh one is made under a random name, held, and renamed into place by
// that handle, so that no one can take it away between the check and the use.
#include "platform/folder_native.h"
#include "platform/folder_rights_win32.h"
#include "platform/folder_win32.h"
#include "platform/private_folder.h"

#include <sddl.h>

namespace platform {

namespace {

using namespace win32;

// The most entries a kept working folder may hold, and a displaced one.
constexpr size_t kKeptEntryLimit = 1000000;

std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

struct LocalMemory {
    void* memory = nullptr;
    ~LocalMemory() { LocalFree(memory); }
};

bool SecurityFor(const std::string& sddl, LocalMemory* descriptor) {
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(
               sddl.c_str(), SDDL_REVISION_1, &descriptor->memory, nullptr) != FALSE;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The existing folder `name` in `parent`, when it passes as the user's own.
bool KeepExisting(const Folder& parent, const std::string& name, PSID user, Folder* out) {
    if (parent.OpenFolder(name, out) && HasPrivateRights(out->state()->handle.get(), user) &&
        detail::HoldsOnlyPlainEntries(*out, kKeptEntryLimit)) {
        return true;
    }
    out->Close();  // held, it could not be moved aside
    return false;
}

// A new empty folder of the user's own under a random name in `parent`, held
// with the right to rename it (and so kept from everyone else meanwhile).
bool MakeFresh(const Folder& parent, const std::wstring& stem, const std::string& userSid,
               PSID user, std::wstring* fresh, UniqueFileHandle* held, std::string* reason) {
    LocalMemory descriptor;
    if (!SecurityFor(PrivateFolderSddl(userSid), &descriptor)) {
        *reason = "the private rights cannot be made: " + ErrorText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.memory, FALSE};
    for (int collisions = 0; collisions < 16; ++collisions) {
        *fresh = detail::RandomName(stem);
        if (fresh->empty()) {
            *reason = "no random name could be had: " + ErrorText(GetLastError());
            return false;
        }
        std::wstring path = Join(parent.state()->path, *fresh);
        if (!CreateDirectoryW(path.c_str(), &security)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            *reason = parent.Path() + ": no folder can be made in it: " + ErrorText(GetLastError());
            return false;
        }
        held->reset(CreateFileW(path.c_str(), kHeldFolderAccess | DELETE, kHeldFolderShare, nullptr,
                                OPEN_EXISTING, kEntryFlags, nullptr));
        DWORD attributes = 0;
        if (*held && QueryAttributes(held->get(), &attributes) && IsFolder(attributes) &&
            IsEntryOf(parent, *fresh, held->get()) && HasPrivateRights(held->get(), user)) {
            return true;
        }
        *reason = parent.Path() + ": the folder just made in it is not the one opened";
        return false;
    }
    *reason = parent.Path() + ": every random name tried was taken";
    return false;
}

std::string Narrow(const std::wstring& name) {
    std::string text;
    return FromWide(name, &text) ? text : std::string("?");
}

}  // namespace

bool OpenPrivateFolder(const char* path, PrivateFolder* out, std::string* reason) {
    std::string parentPath, name;
    std::wstring wideName;
    if (!detail::SplitParent(path, &parentPath, &name) || !ToWide(name, &wideName)) {
        *reason = std::string(path ? path : "") + ": not a folder's path";
        return false;
    }
    if (GetFileAttributesA(parentPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        CreateSharedTempRoot(parentPath.c_str());
    }
    Folder parent;
    if (!parent.Open(parentPath.c_str(), true)) {
        *reason = parentPath + ": cannot be opened: " + ErrorText(GetLastError());
        return false;
    }
    std::string userSid = CurrentUserSid();
    LocalMemory user;
    if (userSid.empty() || !ConvertStringSidToSidA(userSid.c_str(), &user.memory)) {
        *reason = "the running user is not known: " + ErrorText(GetLastError());
        return false;
    }
    Folder folder;
    std::wstring placed = wideName, aside;
    if (!KeepExisting(parent, name, user.memory, &folder)) {
        std::wstring fresh;
        UniqueFileHandle held;
        BY_HANDLE_FILE_INFORMATION made, found;
        if (!MakeFresh(parent, wideName, userSid, user.memory, &fresh, &held, reason) ||
            !GetFileInformationByHandle(held.get(), &made)) {
            return false;
        }
        // What lies at the name is moved aside; when that fails (someone holds
        // it open), or the name is taken again at once, the fresh name stays.
        if (parent.Look(name).exists) {
            aside = detail::RandomName(wideName);
            if (aside.empty() ||
                detail::MoveNative(parent, wideName, parent, aside, false) != detail::Moved::Done) {
                aside.clear();
            }
        }
        if (!RenameByHandle(held.get(), Join(parent.state()->path, wideName), false)) {
            placed = fresh;
        }
        // Held again without the right to rename: a held DELETE would keep
        // every rename into the folder out.
        held.reset();
        if (detail::OpenFolderNative(parent, placed, false, &folder) != detail::Opened::Folder ||
            !GetFileInformationByHandle(folder.state()->handle.get(), &found) ||
            !SameFile(made, found)) {
            *reason = parent.Path() + "\\" + Narrow(placed) + ": changed by someone else" +
                      (folder.IsOpen() ? " (owner " + OwnerOf(folder.state()->handle.get()) + ")"
                                       : std::string()) +
                      " while it was put in place";
            return false;
        }
        if (!aside.empty()) {
            parent.RemoveTree(Narrow(aside), kKeptEntryLimit);
        }
    }
    out->name = Narrow(placed);
    out->asAsked = placed == wideName;
    out->path = folder.Path();
    out->folder = std::move(folder);
    out->parent = std::move(parent);
    return true;
}

bool CreateSharedTempRoot(const char* path) {
    LocalMemory descriptor;
    std::string userSid = CurrentUserSid();
    if (userSid.empty() || !SecurityFor(SharedTempRootSddl(userSid), &descriptor)) {
        return false;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.memory, FALSE};
    return CreateDirectoryA(path, &security) != FALSE;
}

}  // namespace platform
