/*
 * Turns system error codes into message text. SystemErrorText puts the system's own words before
 * the number: FormatMessage trimmed of its trailing line break and period on Windows, strerror on
 * POSIX. FileFailure reads the last file error when it is called, so it must come right after the
 * failing call, before anything else can replace that error.
 */
#include "tools/publish/system_error.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#endif

namespace publish {

std::string SystemErrorText(unsigned long code) {
    std::string text;
#ifdef _WIN32
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    text.assign(buffer, n);
    // Strips the trailing line break, spaces and period that FormatMessage adds, so the number in
    // parentheses follows the words directly.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // FormatMessage returns 0 for a code it has no text for, and the buffer is then replaced by
    // "unknown error".
    if (text.empty()) {
        text = "unknown error";
    }
#else
    text = strerror(static_cast<int>(code));
#endif
    return text + " (" + std::to_string(code) + ")";
}

std::string FileFailure(const std::string& what, const std::string& path) {
    unsigned long code = platform::LastFileError();
    return what + " " + Printable(path) + ": " + SystemErrorText(code);
}

}  // namespace publish
