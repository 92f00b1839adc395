#include "net/proxy_settings.h"

#include "net/header_text.h"
#include "platform/decimal_text.h"

#include <cstddef>
#include <vector>

namespace {

using http_text::Lower;
using http_text::Trim;

// Every piece is trimmed and kept, empty ones too: "a;;b" gives three parts with an empty middle
// one, and text without the separator gives one part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t cut = text.find(separator);
        parts.push_back(Trim(text.substr(0, cut)));
        if (cut == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(cut + 1);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %-escapes undone; false for a broken escape.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // An escape needs two more bytes: "%41" becomes byte 0x41, while "%4" at the end fails
        // because i + 2 is not below the size.
        int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0) {
            return false;
        }
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// A byte a request line or header can carry.
bool Printable(std::string_view text) {
    for (char c : text) {
        // Spaces, control bytes and DEL are refused; bytes above 0x7F pass because of the unsigned
        // cast.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// "host[:port]".
bool ParseHostPort(std::string_view text, ProxyServer* out) {
    // The last colon splits off the port, so "proxy:8080" gives port 8080 and a host without a
    // colon keeps 80; a port that ParsePort rejects fails the whole parse.
    size_t colon = text.rfind(':');
    std::string_view host = text.substr(0, colon);
    out->port = 80;
    if (colon != std::string_view::npos) {
        std::optional<uint16_t> port = platform::ParsePort(text.substr(colon + 1));
        if (!port) {
            return false;
        }
        out->port = *port;
    }
    // An empty host is refused, as is a host still holding a path, sign-in, query or fragment
    // separator.
    if (host.empty() || !Printable(host) || host.find_first_of("/@?#") != std::string_view::npos) {
        return false;
    }
    out->host = std::string(host);
    return true;
}

// `pattern` with "*" for any run of bytes, against `text`, without letter case.
bool Matches(std::string_view pattern, std::string_view text) {
    // Only the last "*" is remembered: on a mismatch the star swallows one more byte and matching
    // restarts after it, so "*.lan" reaches "box.lan" once the star has taken "box".
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match nothing, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

std::string MaskProxyPassword(std::string_view setting) {
    std::string shown;
    for (;;) {
        size_t end = setting.find(';');
        std::string_view entry = setting.substr(0, end);
        // The sign-in lies after "scheme://" or "scheme=", before the last "@".
        size_t from = entry.find("://");
        from = from == std::string_view::npos ? 0 : from + 3;
        size_t equals = entry.find('=');
        if (from == 0 && equals != std::string_view::npos &&
            entry.substr(0, equals).find_first_of(":@") == std::string_view::npos) {
            from = equals + 1;
        }
        size_t at = entry.rfind('@');
        size_t colon = at == std::string_view::npos ? at : entry.find(':', from);
        if (colon != std::string_view::npos && colon < at) {
            shown.append(entry.substr(0, colon + 1)).append("***").append(entry.substr(at));
        } else {
            shown.append(entry);
        }
        if (end == std::string_view::npos) {
            return shown;
        }
        // The separators are kept, so each entry of a list like "http=...;https=..." is masked on
        // its own.
        shown += ';';
        setting.remove_prefix(end + 1);
    }
}

std::string ShownProxy(const ProxyServer& proxy) {
    std::string text = proxy.host + ":" + std::to_string(proxy.port);
    return proxy.user.empty() ? text : proxy.user + ":***@" + text;
}

bool ParseProxyUrl(std::string_view text, ProxyServer* out) {
    ProxyServer parsed;
    text = Trim(text);
    size_t scheme = text.find("://");
    // Without "://" the whole text is taken as an optional sign-in followed by host[:port].
    if (scheme != std::string_view::npos) {
        if (!http_text::EqualsNoCase(text.substr(0, scheme), "http")) {
            return false;  // https:// and socks proxies are not spoken
        }
        text.remove_prefix(scheme + 3);
    }
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    // The last "@" ends the sign-in, so an unescaped "@" in the password still parses. The user
    // must not be empty, and every escape in either part must be whole.
    size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view credentials = text.substr(0, at);
        size_t colon = credentials.find(':');
        if (!Unescape(credentials.substr(0, colon), &parsed.user) ||
            (colon != std::string_view::npos &&
             !Unescape(credentials.substr(colon + 1), &parsed.password)) ||
            parsed.user.empty()) {
            return false;
        }
        text.remove_prefix(at + 1);
    }
    if (!ParseHostPort(text, &parsed)) {
        return false;
    }
    *out = std::move(parsed);
    return true;
}

bool ParseWinInetProxyServer(std::string_view value, std::optional<ProxyServer>* out) {
    out->reset();
    value = Trim(value);
    std::string_view named = value;
    // A value with "=" is a per-scheme list. Only its http entry is used, and a list without one
    // returns true with *out empty, meaning no proxy.
    if (value.find('=') != std::string_view::npos) {
        named = std::string_view();
        for (std::string_view entry : Split(value, ';')) {
            size_t equals = entry.find('=');
            if (equals != std::string_view::npos &&
                http_text::EqualsNoCase(Trim(entry.substr(0, equals)), "http")) {
                named = entry.substr(equals + 1);
                break;
            }
        }
    }
    if (named.empty()) {
        return true;
    }
    ProxyServer server;
    if (!ParseProxyUrl(named, &server)) {
        return false;
    }
    *out = std::move(server);
    return true;
}

bool IsBypassedByWinInetList(std::string_view list, std::string_view host) {
    for (std::string_view entry : Split(list, ';')) {
        if (entry.empty()) {
            continue;
        }
        // "<local>" bypasses hosts without a dot; other entries are "*" patterns matched without
        // letter case.
        if (http_text::EqualsNoCase(entry, "<local>") ? host.find('.') == std::string_view::npos
                                                      : Matches(entry, host)) {
            return true;
        }
    }
    return false;
}

bool IsBypassedByNoProxy(std::string_view list, std::string_view host) {
    for (std::string_view entry : Split(list, ',')) {
        if (entry == "*") {
            return true;
        }
        // A leading dot is dropped, and an entry must match the whole host or a tail after a dot:
        // "lan" and ".lan" both match "box.lan" and "lan", but not "myplan".
        if (!entry.empty() && entry.front() == '.') {
            entry.remove_prefix(1);
        }
        if (entry.empty() || entry.size() > host.size()) {
            continue;
        }
        std::string_view tail = host.substr(host.size() - entry.size());
        if (http_text::EqualsNoCase(tail, entry) &&
            (tail.size() == host.size() || host[host.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

bool ChooseProxy(const ProxySources& sources, std::string_view host,
                 std::optional<ProxyServer>* proxy, std::string* error) {
    proxy->reset();
    ProxyServer server;
    // A blank value counts as no proxy and succeeds. A value that does not parse fails, with the
    // masked text in *error.
    auto from = [&](const std::string& value, const char* place) {
        if (Trim(value).empty()) {
            return true;  // none
        }
        if (!ParseProxyUrl(value, &server)) {
            *error = std::string(place) + " names no HTTP proxy: " + MaskProxyPassword(value);
            return false;
        }
        *proxy = server;
        return true;
    };
    if (sources.noProxyOption) {
        return true;
    }
    // An option that is present but blank still ends the search: from() returns true with no
    // proxy, and later sources are not consulted.
    if (sources.option) {
        return from(*sources.option, "--proxy");
    }
    if (sources.settings) {
        return from(*sources.settings, "UPDATEPROXY");
    }
    // Unreadable Internet settings fail instead of falling through to http_proxy.
    if (sources.winInetUnreadable) {
        *error = "the Internet settings' proxy values cannot be read";
        return false;
    }
    if (sources.winInetEnabled) {
        // A bypassed host gets no proxy before ProxyServer is parsed, so a broken ProxyServer
        // value does not fail for it.
        if (IsBypassedByWinInetList(sources.winInetOverride, host)) {
            return true;
        }
        if (!ParseWinInetProxyServer(sources.winInetServer, proxy)) {
            *error = "the Internet settings' ProxyServer names no HTTP proxy: " +
                     MaskProxyPassword(sources.winInetServer);
            return false;
        }
        return true;
    }
    if (sources.httpProxy) {
        // no_proxy is consulted only when http_proxy is present.
        if (sources.noProxy && IsBypassedByNoProxy(*sources.noProxy, host)) {
            return true;
        }
        return from(*sources.httpProxy, "http_proxy");
    }
    return true;
}
