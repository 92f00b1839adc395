// Reading a proxy from where users set it: the forms each place takes, the
// bypass lists, and which place decides.
#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

ProxyServer Server(const char* host, int port, const char* user = "", const char* password = "") {
    return ProxyServer{host, port, user, password};
}

TEST(ProxySettingsTest, ProxyUrls) {
    struct Case {
        const char* text;
        std::optional<ProxyServer> expected;  // none: refused
    };
    const Case cases[] = {
        {"http://proxy.corp:3128", Server("proxy.corp", 3128)},
        {"proxy.corp:8080", Server("proxy.corp", 8080)},
        {"HTTP://proxy.corp:3128/", Server("proxy.corp", 3128)},
        {"http://proxy.corp", Server("proxy.corp", 80)},
        {"http://alice:s%3Acret%40x@10.0.0.1:3128", Server("10.0.0.1", 3128, "alice", "s:cret@x")},
        {"http://alice@proxy:3128", Server("proxy", 3128, "alice", "")},
        {"  http://proxy:3128  ", Server("proxy", 3128)},
        {"https://proxy:3128", std::nullopt},
        {"socks5://proxy:1080", std::nullopt},
        {"http://:3128", std::nullopt},
        {"http://proxy:0", std::nullopt},
        {"http://proxy:65536", std::nullopt},
        {"http://proxy:31x8", std::nullopt},
        {"http://proxy:", std::nullopt},
        {"http://pro xy:3128", std::nullopt},
        {"http://proxy/path:3128", std::nullopt},
        {"http://:pw@proxy:3128", std::nullopt},
        {"http://a:%4@proxy:3128", std::nullopt},
        {"http://proxy\r\nX-Injected: 1:3128", std::nullopt},
    };
    for (const Case& c : cases) {
        ProxyServer parsed;
        bool ok = ParseProxyUrl(c.text, &parsed);
        EXPECT_EQ(ok, c.expected.has_value()) << c.text;
        if (ok && c.expected) {
            EXPECT_EQ(parsed, *c.expected) << c.text;
        }
    }
}

TEST(ProxySettingsTest, WinInetProxyServerInBothForms) {
    struct Case {
        const char* value;
        std::optional<ProxyServer> expected;
    };
    const Case cases[] = {
        {"proxy:8080", Server("proxy", 8080)},
        {"http=web:3128;https=secure:443;ftp=files:21", Server("web", 3128)},
        {"https=secure:443;HTTP=web:8080", Server("web", 8080)},
        {"https=secure:443", std::nullopt},
        {"http=", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ProxyServer> parsed;
        EXPECT_TRUE(ParseWinInetProxyServer(c.value, &parsed)) << c.value;
        EXPECT_EQ(parsed, c.expected) << c.value;
    }
    // A proxy named but not spelt as one is refused, never taken for none.
    for (const char* broken : {"proxy:99999", "http=pro xy:80;https=secure:443"}) {
        std::optional<ProxyServer> parsed;
        EXPECT_FALSE(ParseWinInetProxyServer(broken, &parsed)) << broken;
    }
}

TEST(ProxySettingsTest, BypassLists) {
    struct Case {
        const char* list;
        const char* host;
        bool winInet;  // ProxyOverride; otherwise no_proxy
        bool bypassed;
    };
    const Case cases[] = {
        {"<local>", "updates", true, true},
        {"<local>", "updates.larkspan.cn", true, false},
        {"*.larkspan.cn;10.*", "Updates.Larkspan.CN", true, true},
        {"*.larkspan.cn;10.*", "10.1.2.3", true, true},
        {"*.larkspan.cn;10.*", "larkspan.cn", true, false},
        {"*.larkspan.cn;10.*", "evil-larkspan.cn", true, false},
        {"upd*s.corp", "updates.corp", true, true},
        {"", "updates", true, false},
        {"larkspan.cn", "updates.larkspan.cn", false, true},
        {".larkspan.cn", "updates.larkspan.cn", false, true},
        {"larkspan.cn", "larkspan.cn", false, true},
        {"larkspan.cn", "evillarkspan.cn", false, false},
        {"localhost, 127.0.0.1", "127.0.0.1", false, true},
        {"*", "anything", false, true},
        {"", "anything", false, false},
    };
    for (const Case& c : cases) {
        bool bypassed = c.winInet ? IsBypassedByWinInetList(c.list, c.host)
                                  : IsBypassedByNoProxy(c.list, c.host);
        EXPECT_EQ(bypassed, c.bypassed) << c.list << " / " << c.host;
    }
}

TEST(ProxySettingsTest, TheFirstPlaceThatSaysSomethingDecides) {
    ProxySources all;
    all.option = "http://option:1";
    all.settings = "http://settings:2";
    all.winInetEnabled = true;
    all.winInetServer = "wininet:3";
    all.winInetOverride = "<local>";
    all.httpProxy = "http://env:4";
    all.noProxy = "corp";

    struct Case {
        const char* name;
        ProxySources sources;
        const char* host;
        std::optional<ProxyServer> expected;  // none: direct
    };
    auto without = [&](auto change) {
        ProxySources s = all;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"--no-proxy over everything", without([](ProxySources& s) { s.noProxyOption = true; }),
         "updates.larkspan.cn", std::nullopt},
        {"--proxy first", all, "updates.larkspan.cn", Server("option", 1)},
        {"then UPDATEPROXY", without([](ProxySources& s) { s.option.reset(); }),
         "updates.larkspan.cn", Server("settings", 2)},
        {"an empty UPDATEPROXY means none", without([](ProxySources& s) {
             s.option.reset();
             s.settings = "";
         }),
         "updates.larkspan.cn", std::nullopt},
        {"then the Internet settings", without([](ProxySources& s) {
             s.option.reset();
             s.settings.reset();
         }),
         "updates.larkspan.cn", Server("wininet", 3)},
        {"their bypass list", without([](ProxySources& s) {
             s.option.reset();
             s.settings.reset();
         }),
         "updates", std::nullopt},
        {"then http_proxy", without([](ProxySources& s) {
             s.option.reset();
             s.settings.reset();
             s.winInetEnabled = false;
         }),
         "updates.larkspan.cn", Server("env", 4)},
        {"and no_proxy", without([](ProxySources& s) {
             s.option.reset();
             s.settings.reset();
             s.winInetEnabled = false;
         }),
         "mirror.corp", std::nullopt},
        {"nothing set: direct", ProxySources{}, "updates.larkspan.cn", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ProxyServer> proxy;
        std::string error;
        EXPECT_TRUE(ChooseProxy(c.sources, c.host, &proxy, &error)) << c.name << ": " << error;
        EXPECT_EQ(proxy, c.expected) << c.name;
    }
}

TEST(ProxySettingsTest, AProxyThatCannotBeKnownIsAnErrorNamingItsPlace) {
    ProxySources badSettings;
    badSettings.settings = "socks5://proxy:1080";
    badSettings.httpProxy = "http://env:4";  // never reached: the settings file decided
    ProxySources unreadable;
    unreadable.winInetUnreadable = true;
    unreadable.httpProxy = "http://env:4";
    ProxySources badWinInet;
    badWinInet.winInetEnabled = true;
    badWinInet.winInetServer = "http=proxy:99999";
    const struct {
        ProxySources sources;
        const char* place;
    } cases[] = {
        {badSettings, "UPDATEPROXY"},
        {unreadable, "Internet settings"},
        {badWinInet, "ProxyServer"},
    };
    for (const auto& c : cases) {
        std::optional<ProxyServer> proxy;
        std::string error;
        EXPECT_FALSE(ChooseProxy(c.sources, "updates.larkspan.cn", &proxy, &error)) << c.place;
        EXPECT_NE(error.find(c.place), std::string::npos) << error;
        EXPECT_FALSE(proxy) << c.place;
    }
}

// A setting that does not parse is named in the error, but never with its
// password: each place the user can set one, and the forms the sign-in takes.
TEST(ProxySettingsTest, AnErrorNeverShowsTheProxyPassword) {
    struct Case {
        const char* place;
        const char* value;
        const char* shown;  // what the error shows of the value
    };
    const Case cases[] = {
        {"--proxy", "http://user:S3cretPW@proxy:99999", "http://user:***@proxy:99999"},
        {"UPDATEPROXY", "socks5://user:S3cretPW@proxy:1080", "socks5://user:***@proxy:1080"},
        {"http_proxy", "user:S3cretPW@proxy:port", "user:***@proxy:port"},
        {"--proxy", "http://user:S3c:ret@PW@proxy:0", "http://user:***@proxy:0"},
        {"ProxyServer", "ftp=a:1;http=user:S3cretPW@proxy:99999",
         "ftp=a:1;http=user:***@proxy:99999"},
    };
    for (const Case& c : cases) {
        ProxySources sources;
        std::string place = c.place;
        if (place == "--proxy") {
            sources.option = c.value;
        } else if (place == "UPDATEPROXY") {
            sources.settings = c.value;
        } else if (place == "http_proxy") {
            sources.httpProxy = c.value;
        } else {
            sources.winInetEnabled = true;
            sources.winInetServer = c.value;
        }
        std::optional<ProxyServer> proxy;
        std::string error;
        EXPECT_FALSE(ChooseProxy(sources, "updates.larkspan.cn", &proxy, &error)) << c.value;
        EXPECT_EQ(error.find("S3c"), std::string::npos) << error;
        EXPECT_NE(error.find(c.place), std::string::npos) << error;
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
    }
    // Nothing to hide: shown as it is.
    EXPECT_EQ(MaskProxyPassword("http://proxy:3128"), "http://proxy:3128");
    EXPECT_EQ(MaskProxyPassword("http://alice@proxy:3128"), "http://alice@proxy:3128");
}

TEST(ProxySettingsTest, AProxyInUseIsShownWithoutItsPassword) {
    EXPECT_EQ(ShownProxy({"proxy.corp", 8080, "alice", "S3cretPW"}), "alice:***@proxy.corp:8080");
    EXPECT_EQ(ShownProxy({"proxy.corp", 3128, "", ""}), "proxy.corp:3128");
}

}  // namespace
