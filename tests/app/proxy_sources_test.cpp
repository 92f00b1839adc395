/*
 * Checks where the update proxy comes from and what ChooseProxy makes of it. The settings-file
 * test points the suite's registry Path at a temporary folder and writes standalone.ini there case
 * by case. It then follows UPDATEPROXY through ReadSettings, GatherProxySources and ChooseProxy.
 * On Windows, the other tests write the user's proxy values under a per-process key of their own.
 * They check ReadInternetSettings, then ChooseProxy on ProxySources filled from those values
 * alone.
 */
#include "app/proxy_sources.h"
#include "app/settings_reader.h"
#include "platform/internet_settings.h"

#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Builds the ProxyServer a case expects. The sign-in fields default to empty, as for a proxy given
// as host and port only.
ProxyServer Server(const char* host, int port, const char* user = "", const char* password = "") {
    ProxyServer server;
    server.host = host;
    server.port = port;
    server.user = user;
    server.password = password;
    return server;
}

class ProxySettingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Path value names the temporary folder, where each case writes or removes the
        // standalone.ini that ReadSettings is expected to read.
        ASSERT_TRUE(m_registry.SetText(testsupport::kSuiteKey, "Path", m_install.path()));
#ifndef _WIN32
        // The environment must not decide for the file.
        unsetenv("http_proxy");
        unsetenv("no_proxy");
#endif
    }

    testsupport::ScopedRegistry m_registry;
    testsupport::TempDir m_install;
};

// UPDATEPROXY is read like the other keys ("//" opens a comment, so the
// scheme is left out), and only a missing key leaves the choice to others.
TEST_F(ProxySettingFileTest, UpdateProxyFromTheSettingsFile) {
    // setting is the raw text kept in m_proxySetting, and it is nullopt only when the key is
    // missing. parses is what ChooseProxy returns, and proxy is what it picks, nullopt when none
    // is chosen. In the sign-in case the password's %40 is decoded, so s%40cret is expected as
    // s@cret.
    const struct {
        const char* name;
        const char* file;  // nullptr: no settings file
        std::optional<std::string> setting;
        bool parses;
        std::optional<ProxyServer> proxy;
    } cases[] = {
        {"no file", nullptr, std::nullopt, true, std::nullopt},
        {"no key", "UPDATEHOST=upd.lan\n", std::nullopt, true, std::nullopt},
        {"empty value: none", "UPDATEPROXY=\n", "", true, std::nullopt},
        {"key without '='", "UPDATEPROXY\n", "", true, std::nullopt},
        {"host and port", "UPDATEPROXY = proxy.corp:8080 // the office's\r\n", "proxy.corp:8080",
         true, Server("proxy.corp", 8080)},
        {"with sign-in", "UPDATEPROXY=me:s%40cret@10.1.2.3:3128\n", "me:s%40cret@10.1.2.3:3128",
         true, Server("10.1.2.3", 3128, "me", "s@cret")},
        // What "//" leaves of a URL with its scheme is refused, not passed by.
        {"scheme cut by the comment", "UPDATEPROXY=http://proxy:3128\n", "http:", false,
         std::nullopt},
    };
    // All cases share one file, and each writes or removes it first, so no case sees what the one
    // before left.
    for (const auto& c : cases) {
        std::string path = m_install / "standalone.ini";
        if (c.file) {
            ASSERT_TRUE(testsupport::WriteFileBytes(path, c.file));
        } else {
            std::remove(path.c_str());
        }
        UpdateSettings settings;
        ReadSettings(settings);
        EXPECT_EQ(settings.m_proxySetting, c.setting) << c.name;
        std::optional<ProxyServer> proxy;
        std::string error;
        // The user's Internet settings, which an end-to-end test may be
        // changing meanwhile, are read from a key nobody has.
        EXPECT_EQ(ChooseProxy(GatherProxySources(settings, "Software\\LksTest\\None"),
                              "updates.larkspan.cn", &proxy, &error),
                  c.parses)
            << c.name << ": " << error;
        EXPECT_EQ(proxy, c.proxy) << c.name;
    }
}

#ifdef _WIN32

// A key of the test's own below HKEY_CURRENT_USER, so that nothing else run
// in the same prefix meanwhile goes through the test's proxy.
class InternetSettingsKey {
public:
    // The subkey name carries the process id, so tests in concurrent processes get separate keys.
    // The key is only created here and closed at once; values are later set and removed by name.
    InternetSettingsKey() {
        m_subkey = "Software\\LksTest\\InternetSettings" + std::to_string(GetCurrentProcessId());
        HKEY key = nullptr;
        m_ok = RegCreateKeyExA(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, 0, KEY_WRITE,
                               nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (m_ok) RegCloseKey(key);
    }
    // RegDeleteKeyA fails on a key that still has subkeys, so the shared parent goes only once no
    // other process's key is left under it.
    ~InternetSettingsKey() {
        RegDeleteKeyA(HKEY_CURRENT_USER, m_subkey.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\LksTest");  // when no other test's is left
    }

    bool ok() const { return m_ok; }
    const char* subkey() const { return m_subkey.c_str(); }
    bool SetDword(const char* name, DWORD value) {
        return Set(name, REG_DWORD, &value, sizeof value);
    }
    bool SetText(const char* name, const std::string& text) {
        // The size counts the terminating NUL as well as the text.
        return Set(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    bool Set(const char* name, DWORD type, const void* data, DWORD size) {
        return RegSetKeyValueA(HKEY_CURRENT_USER, m_subkey.c_str(), name, type, data, size) ==
               ERROR_SUCCESS;
    }
    // The result is ignored, so removing a value that is not there does not fail the test.
    void Delete(const char* name) { RegDeleteKeyValueA(HKEY_CURRENT_USER, m_subkey.c_str(), name); }

private:
    std::string m_subkey;
    bool m_ok = false;
};

// The user's settings as the registry holds them, each form of ProxyServer
// and the bypass list, through to the proxy a request to each host takes.
TEST(InternetSettingsTest, TheUsersProxySettingsDecideWhenNothingElseDoes) {
    InternetSettingsKey key;
    ASSERT_TRUE(key.ok());
    // Each case expects the proxy for a request to host. In "per scheme" the http= entry
    // plain.corp:3128 is taken, and with only an https= entry no proxy is chosen. "mirror" has no
    // dot, so <local> bypasses it. Port 80800 is beyond 65535, so ChooseProxy fails.
    const struct {
        const char* name;
        std::optional<DWORD> enable;  // unset: no ProxyEnable value
        const char* server;
        const char* bypass;  // nullptr: no ProxyOverride value
        const char* host;
        bool parses;
        std::optional<ProxyServer> proxy;
    } cases[] = {
        {"never switched on", std::nullopt, "proxy.corp:8080", nullptr, "upd.larkspan.cn", true,
         std::nullopt},
        {"switched off", 0, "proxy.corp:8080", nullptr, "upd.larkspan.cn", true, std::nullopt},
        {"host:port", 1, "proxy.corp:8080", nullptr, "upd.larkspan.cn", true,
         Server("proxy.corp", 8080)},
        {"per scheme", 1, "https=secure.corp:443;http=plain.corp:3128;ftp=f:21", nullptr,
         "upd.larkspan.cn", true, Server("plain.corp", 3128)},
        {"per scheme without http", 1, "https=secure.corp:443", nullptr, "upd.larkspan.cn", true,
         std::nullopt},
        {"bypass by wildcard", 1, "proxy.corp:8080", "10.*;*.larkspan.cn;<local>",
         "upd.larkspan.cn", true, std::nullopt},
        {"bypass <local>", 1, "proxy.corp:8080", "*.corp;<local>", "mirror", true, std::nullopt},
        {"not on the bypass list", 1, "proxy.corp:8080", "*.corp;<local>", "upd.larkspan.cn", true,
         Server("proxy.corp", 8080)},
        {"a port that cannot be", 1, "proxy.corp:80800", nullptr, "upd.larkspan.cn", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Both optional values are removed before each case so none carries over from the case
        // before. ProxyServer is rewritten every time.
        key.Delete("ProxyEnable");
        key.Delete("ProxyOverride");
        if (c.enable) {
            ASSERT_TRUE(key.SetDword("ProxyEnable", *c.enable));
        }
        ASSERT_TRUE(key.SetText("ProxyServer", c.server));
        if (c.bypass) {
            ASSERT_TRUE(key.SetText("ProxyOverride", c.bypass));
        }

        platform::InternetSettings read = platform::ReadInternetSettings(key.subkey());
        EXPECT_FALSE(read.unreadable) << c.name;
        // Only the WinInet fields are filled, so no other source competes with the registry's
        // values.
        ProxySources sources;
        sources.winInetEnabled = read.proxyEnable;
        sources.winInetServer = read.proxyServer;
        sources.winInetOverride = read.proxyOverride;
        std::optional<ProxyServer> proxy;
        std::string error;
        EXPECT_EQ(ChooseProxy(sources, c.host, &proxy, &error), c.parses)
            << c.name << ": " << error;
        EXPECT_EQ(proxy, c.proxy) << c.name;
    }
}

// Each step replaces the previous step's bad value with a good one before adding the next, so each
// unreadable result has a single cause. The causes are text where a DWORD belongs, then a DWORD
// where text belongs, then 71,680 characters of override.
TEST(InternetSettingsTest, ValuesOfTheWrongTypeOrSizeAreUnreadable) {
    InternetSettingsKey key;
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key.SetText("ProxyEnable", "1"));
    EXPECT_TRUE(platform::ReadInternetSettings(key.subkey()).unreadable);

    ASSERT_TRUE(key.SetDword("ProxyEnable", 1));
    ASSERT_TRUE(key.SetDword("ProxyServer", 8080));
    EXPECT_TRUE(platform::ReadInternetSettings(key.subkey()).unreadable);

    ASSERT_TRUE(key.SetText("ProxyServer", "proxy.corp:8080"));
    ASSERT_TRUE(key.SetText("ProxyOverride", std::string(70 * 1024, 'a')));
    EXPECT_TRUE(platform::ReadInternetSettings(key.subkey()).unreadable);

    // A value stored without its NUL reads whole.
    ASSERT_TRUE(key.Set("ProxyOverride", REG_SZ, "*.corp", 6));
    platform::InternetSettings read = platform::ReadInternetSettings(key.subkey());
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.proxyOverride, "*.corp");
    EXPECT_EQ(read.proxyServer, "proxy.corp:8080");
}

#endif

}  // namespace
