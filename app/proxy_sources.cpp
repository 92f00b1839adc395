#include "app/proxy_sources.h"

#include <cstdlib>

ProxySources GatherProxySources(const UpdateSettings& settings, const char* internetSettingsKey) {
    ProxySources sources;
    sources.settings = settings.m_proxySetting;
#ifdef _WIN32
    platform::InternetSettings user = platform::ReadInternetSettings(internetSettingsKey);
    sources.winInetEnabled = user.proxyEnable;
    sources.winInetServer = user.proxyServer;
    sources.winInetOverride = user.proxyOverride;
    sources.winInetUnreadable = user.unreadable;
#else
    (void)internetSettingsKey;
    // As curl reads them: only the lower-case http_proxy, which a web server
    // cannot set for a CGI program through a request header.
    if (const char* value = getenv("http_proxy")) {
        sources.httpProxy = value;
    }
    if (const char* value = getenv("no_proxy")) {
        sources.noProxy = value;
    }
#endif
    return sources;
}
