// Who a user id is, for the reasons shown when another user's file is in
// the way.
#pragma once

#ifndef _WIN32

#include <string>
#include <sys/types.h>

namespace platform {

// "name (uid N)", or "uid N" when the system knows no name for it.
std::string UserNameOf(uid_t uid);

}  // namespace platform

#endif
