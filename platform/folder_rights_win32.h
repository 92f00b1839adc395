// The rights of the updater's folders on Windows: what they are made as,
// and how an existing folder's rights are judged.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace platform {

// The running user's SID as text ("S-1-5-21-..."), empty when unknown.
std::string CurrentUserSid();

// Full control for the system, the administrators and the user `userSid`
// ("S-1-5-..."), inherited by everything below, nothing from the folder above.
std::string PrivateFolderSddl(const std::string& userSid);

// The shared temporary root ("c:\temp") as the updater makes it: full
// control for the system, the administrators and the user `userSid`, who
// starts the updater's copy from it; authenticated users may list, read and
// run what is in it, but add, rename, delete or replace nothing, so no one
// else can put a folder or program there under a name the updater uses.
// Everything inherited below, nothing from above.
std::string SharedTempRootSddl(const std::string& userSid);

// True when the folder described is owned by `user` or the Administrators
// group and no one else may change anything in it: no allowed entry for
// another trustee (SYSTEM, Administrators, CREATOR OWNER and `user` are
// trusted) carries a right that writes, deletes or changes rights, counting
// the inherit-only entries that what is made inside would get. A null DACL
// lets everyone in.
bool IsPrivateFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID user);

// The same for the folder an open handle holds (read through the handle).
bool HasPrivateRights(HANDLE folder, PSID user);

// The owner of what an open handle holds, as "DOMAIN\name (S-1-5-...)"
// where the name is known; empty when it cannot be read.
std::string OwnerOf(HANDLE handle);

}  // namespace platform

#endif
