// The current user's static proxy settings, as Windows' own HTTP stack keeps
// them below HKEY_CURRENT_USER. Automatic configuration is not read.
#pragma once

#include <string>

namespace platform {

struct InternetSettings {
    bool proxyEnable = false;   // ProxyEnable is a non-zero DWORD
    std::string proxyServer;    // ProxyServer
    std::string proxyOverride;  // ProxyOverride, the bypass list
    // A value present but not readable as its type or past the size bound:
    // the proxy the user set cannot be known.
    bool unreadable = false;
};

constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Reads the settings of the key `subkey` below HKEY_CURRENT_USER (tests name
// their own key); nothing is set where the system keeps no such settings.
InternetSettings ReadInternetSettings(const char* subkey = kInternetSettingsKey);

}  // namespace platform
