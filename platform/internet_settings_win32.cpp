/*
 * Reads the current user's proxy switch from the registry and, only when it is on, the proxy
 * server and bypass list. A value that is present but not readable as its type, or past the size
 * bound, marks the result unreadable instead of passing as unset.
 */
#include "platform/internet_settings.h"

#include "platform/win32_handles.h"

#include <cstring>
#include <vector>

namespace platform {

namespace {

// A bypass list of a few thousand hosts fits; more is not a setting a
// person made.
constexpr DWORD kMaxValueBytes = 64 * 1024;

enum class Read { Missing, Done, Unreadable };

// Asks once for the type and size, then reads into a buffer one byte longer, so the text ends in a
// NUL even when the stored bytes do not. A missing value leaves `out` untouched.
Read ReadText(HKEY key, const char* name, std::string* out) {
    DWORD type = 0, bytes = 0;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        return Read::Missing;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) ||
        bytes > kMaxValueBytes) {
        return Read::Unreadable;
    }
    std::vector<char> text(bytes + 1, '\0');
    DWORD got = bytes;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
            ERROR_SUCCESS ||
        got > bytes) {
        return Read::Unreadable;
    }
    // The stored bytes may or may not end with their NUL.
    out->assign(text.data(), strnlen(text.data(), got));
    return Read::Done;
}

}  // namespace

InternetSettings ReadInternetSettings(const char* subkey) {
    InternetSettings settings;
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return settings;
    }
    DWORD type = 0, enable = 0, bytes = sizeof enable;
    LONG status = RegQueryValueExA(key.get(), "ProxyEnable", nullptr, &type,
                                   reinterpret_cast<BYTE*>(&enable), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        return settings;  // never switched on
    }
    // A ProxyEnable stored with another type, for example REG_BINARY, counts as unreadable rather
    // than off, since the user's intent cannot be known.
    if (status != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof enable) {
        settings.unreadable = true;
        return settings;
    }
    settings.proxyEnable = enable != 0;
    if (!settings.proxyEnable) {
        return settings;
    }
    // The second read runs only when the first did not fail, so ProxyOverride is never read after
    // ProxyServer proves unreadable.
    if (ReadText(key.get(), "ProxyServer", &settings.proxyServer) == Read::Unreadable ||
        ReadText(key.get(), "ProxyOverride", &settings.proxyOverride) == Read::Unreadable) {
        settings.unreadable = true;
    }
    return settings;
}

}  // namespace platform
