// Where users set an HTTP proxy, read into one choice: the console
// updater's --proxy and --no-proxy, the settings file's UPDATEPROXY, the
// user's static WinINet settings (Windows) or http_proxy and no_proxy
// (POSIX), in that order. A host on the bypass list goes direct. Automatic
// configuration scripts, auto-detection and NTLM or Negotiate sign-in are
// not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ProxyServer {
    std::string host;
    int port = 80;
    std::string user;  // with the password: Basic sign-in; empty: none
    std::string password;

    bool operator==(const ProxyServer& other) const {
        return host == other.host && port == other.port && user == other.user &&
               password == other.password;
    }
};

// "http://[user:password@]host[:port]", the "http://" optional, a trailing
// "/" allowed; user and password %-escaped as in a URL. False for any other
// scheme, an empty host, a port outside 1-65535, or a byte a request line
// cannot carry (controls, blanks).
bool ParseProxyUrl(std::string_view text, ProxyServer* out);

// A proxy setting as it may be shown, parsed or not: in each entry (WinINet
// separates them with ";", each perhaps behind "scheme="), whatever stands
// between the first ":" and the last "@" of "[scheme://]user:password@host"
// becomes "***".
std::string MaskProxyPassword(std::string_view setting);

// The proxy as it may be shown: "host:port", with "user:***@" in front when
// it signs in, never the password.
std::string ShownProxy(const ProxyServer& proxy);

// WinINet's ProxyServer value: "host:port", or "http=host:port;https=..."
// (the "http=" entry only). `out` gets none for an empty value or one
// without an "http=" entry: no proxy for plain HTTP. False when the proxy
// it names does not parse.
bool ParseWinInetProxyServer(std::string_view value, std::optional<ProxyServer>* out);

// WinINet's ProxyOverride: entries separated by ";", each a host pattern
// with "*" wildcards, compared without letter case; "<local>" stands for
// every host name without a dot.
bool IsBypassedByWinInetList(std::string_view list, std::string_view host);

// no_proxy: entries separated by "," (blanks around them ignored); "*"
// bypasses every host, "example.com" and ".example.com" bypass that host
// and every host below it, compared without letter case.
bool IsBypassedByNoProxy(std::string_view list, std::string_view host);

// What each place says; unset members were not given there.
struct ProxySources {
    std::optional<std::string> option;    // --proxy
    bool noProxyOption = false;           // --no-proxy
    std::optional<std::string> settings;  // UPDATEPROXY: an empty value means none
    // The user's WinINet settings.
    bool winInetEnabled = false;
    std::string winInetServer;
    std::string winInetOverride;
    bool winInetUnreadable = false;  // set, but not as a text of bounded size
    // The environment (POSIX).
    std::optional<std::string> httpProxy;
    std::optional<std::string> noProxy;
};

// The proxy for requests to `host`, or none (direct). False, with `error`
// naming the place, when the first place that decides gives a value that
// does not parse: a proxy the user set is never silently skipped.
bool ChooseProxy(const ProxySources& sources, std::string_view host,
                 std::optional<ProxyServer>* proxy, std::string* error);
