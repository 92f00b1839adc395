/*
 * Turns a user id into readable text for error messages, falling back to the bare id when no name
 * is found.
 */
#include "platform/user_name_posix.h"

#include <pwd.h>

namespace platform {

std::string UserNameOf(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    std::string text = "uid " + std::to_string(uid);
    // A lookup error, an entry too big for the buffer or an unknown id all leave the plain "uid N"
    // text.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        text = std::string(found->pw_name) + " (" + text + ")";
    }
    return text;
}

}  // namespace platform
