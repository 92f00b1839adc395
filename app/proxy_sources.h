// Where this user set a proxy, gathered for ChooseProxy: the settings file's
// UPDATEPROXY, the user's Internet settings (Windows) and the environment's
// http_proxy and no_proxy (POSIX). The console updater adds its options.
#pragma once

#include "app/update_settings.h"
#include "net/proxy_settings.h"
#include "platform/internet_settings.h"

// `internetSettingsKey`: where below HKEY_CURRENT_USER the user's settings
// are read (tests name a key of their own).
ProxySources GatherProxySources(const UpdateSettings& settings,
                                const char* internetSettingsKey = platform::kInternetSettingsKey);
