// The request of an update run, settled once for both front ends: each
// setting with the place it came from, the proxy, the trusted keys. The
// wizard takes the stored settings (the registry's Path and Version,
// "standalone.ini" beside the installation, the vendor's server, the fixed
// temporary folder, where the user set a proxy); the console updater's
// options come first.
#pragma once

#include "app/update_settings.h"
#include "engine/checks/minisign.h"
#include "engine/update_run.h"
#include "net/proxy_settings.h"

#include <optional>
#include <string>
#include <vector>

// The vendor's update server.
constexpr char kDefaultUpdateHost[] = "update.larkspan-office.com";

// "c:\temp\lksupdate" on Windows; a folder that survives a reboot on POSIX,
// since fetched files are kept for the next run.
std::string DefaultTempDir();

// Where a setting came from.
enum class SettingSource { BuiltIn, Registry, SettingsFile, Option, Environment, InternetSettings };

// "built-in default", "registry", "standalone.ini", ...
const char* SettingSourceName(SettingSource source);

template <class T>
struct SourcedSetting {
    T value{};
    SettingSource source = SettingSource::BuiltIn;
};

// What a caller asks beyond the stored settings (the console's options).
struct RequestOverrides {
    std::optional<std::string> install;
    std::optional<std::string> version;
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<std::string> temp;
    std::optional<int> mode;
    std::optional<std::string> proxy;          // "host:port", user and password too
    bool noProxy = false;                      // straight to the server, whatever is set
    std::vector<std::string> trustedKeyFiles;  // trusted beside the built-in keys
    bool repair = false;                       // check the installed files too
    bool probeSignature = false;               // without a key: ask whether the list is signed
};

struct RunRequest {
    bool haveInstall = false;  // false: neither an option nor the registry names one
    SourcedSetting<std::string> install;
    SourcedSetting<std::string> version;  // empty: none known
    SourcedSetting<std::string> host;
    SourcedSetting<int> port{80, SettingSource::BuiltIn};
    SourcedSetting<int> mode{UPDATE_MODE_CLIENT, SettingSource::BuiltIn};
    SourcedSetting<std::string> temp;
    std::string settingsFile;  // the "standalone.ini" read
    UpdateSettings settings;   // what it says

    std::optional<ProxyServer> proxy;  // none: straight to the server
    SettingSource proxySource = SettingSource::BuiltIn;
    std::string proxyProblem;  // why the proxy that is set cannot be used; empty: none
    std::vector<MinisignPublicKey> trustedKeys;  // the built-in ones, then the files'
    size_t keysFromFiles = 0;
    std::string keysProblem;  // a key file that holds no key; empty: none
    bool repair = false;
    bool probeSignature = false;
};

// Settles every setting: an option, else the settings file, else the
// registry, else the built-in default. The settings file is the one in the
// installation folder the option names, else the one beside the registry's
// Path (whose UPDATEROOT may then move the installation). The proxy is the
// option's, else the one the user set (ChooseProxy); the keys are the
// built-in ones and the files'. What cannot be used is said in the request,
// for the caller to refuse in its own words.
RunRequest SettleRequest(const RequestOverrides& overrides);

// The same from settings already read (the wizard's), without options.
RunRequest SettleStoredRequest(const UpdateSettings& settings);

// The run's inputs from the request.
void ApplyRequest(const RunRequest& request, CUpdateRun& run);

// Where the proxy ChooseProxy takes from `sources` is set; BuiltIn: nowhere
// (straight to the server).
SettingSource ProxySourceOf(const ProxySources& sources);
