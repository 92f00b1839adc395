// Judging and making the rights of the updater's folders on Windows.
#include "platform/folder_rights_win32.h"

#include "platform/win32_handles.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace platform {

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Trusted trustees are the given user, Administrators, SYSTEM and CREATOR OWNER. An allowed entry
// for any of these may carry any right, while every other allowed entry must hold no right from
// kChangingRights.
bool IsTrustee(PSID sid, PSID user) {
    return EqualSid(sid, user) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinCreatorOwnerSid);
}

// Every right that changes a folder, its content or its rights.
constexpr DWORD kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                  FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Copies the system-allocated string and then frees it with LocalFree; a failed conversion gives
// an empty string, which callers read as unknown.
std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return std::string();
    }
    std::string result = text;
    LocalFree(text);
    return result;
}

}  // namespace

std::string CurrentUserSid() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return std::string();
    }
    DWORD size = 0;
    // This first call only asks for the needed size: it fails by design and leaves that size in
    // `size`, so the zero check below catches a token that could not be queried at all.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::string();
    }
    // The SID points inside `buffer`, so it is turned into text while the buffer still exists.
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

bool IsPrivateFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID user) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        return false;
    }
    // A missing or null DACL lets everyone do everything.
    bool ok = owner && present && dacl &&
              (EqualSid(owner, user) || IsWellKnown(owner, WinBuiltinAdministratorsSid));
    // Denied entries are skipped, since they only take rights away; an entry that cannot be read
    // ends the loop with false. Example: the authenticated users entry that SharedTempRootSddl
    // adds has mask 0x1200a9, which shares no bit with kChangingRights, so such a folder still
    // passes.
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            ok = false;
        } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // Inherit-only entries count too: they are the rights of what is made inside.
            auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            PSID sid = &ace->SidStart;
            ok = IsTrustee(sid, user) || (ace->Mask & kChangingRights) == 0;
        } else if (header->AceType != ACCESS_DENIED_ACE_TYPE) {
            ok = false;  // object or callback entries: not what this program writes
        }
    }
    return ok;
}

bool HasPrivateRights(HANDLE folder, PSID user) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // The owner and DACL read inside point into `descriptor`, so they are judged before it is
    // freed.
    bool ok = IsPrivateFolderDescriptor(descriptor, user);
    LocalFree(descriptor);
    return ok;
}

std::string OwnerOf(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::string();
    }
    // `owner` points into `descriptor`, so both the text and the account lookup run before
    // LocalFree; when the lookup fails, the result is the bare SID text.
    std::string text = SidText(owner);
    char name[256], domain[256];
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (LookupAccountSidA(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
        text = std::string(domain) + "\\" + name + " (" + text + ")";
    }
    LocalFree(descriptor);
    return text;
}

std::string PrivateFolderSddl(const std::string& userSid) {
    // "D:P" marks the DACL protected, so nothing is inherited from above, and OICI passes each
    // entry to files and subfolders alike; `userSid` is spliced in unchanged.
    return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + userSid + ")";
}

std::string SharedTempRootSddl(const std::string& userSid) {
    // 0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
    return PrivateFolderSddl(userSid) + "(A;OICI;0x1200a9;;;AU)";
}

}  // namespace platform
