/*
 * Settles each update setting and tags it with where it came from. Both entry points first fix the
 * install folder and the settings, then SettleRest lays down defaults and file or registry values,
 * and SettleProxyAndKeys runs last. In SettleRequest, Take applies the options between those
 * steps, so an option overwrites whatever SettleRest chose and the proxy is chosen for the final
 * host. ApplyRequest copies only the values into a CUpdateRun; the sources and problem texts stay
 * in the request.
 */
#include "app/run_request.h"

#include "app/proxy_sources.h"
#include "app/settings_reader.h"
#include "app/sys_reg_info.h"
#include "app/trusted_keys.h"

std::string DefaultTempDir() {
#ifdef _WIN32
    return "c:\\temp\\lksupdate";
#else
    return "/var/tmp/lksupdate";
#endif
}

const char* SettingSourceName(SettingSource source) {
    switch (source) {
        case SettingSource::BuiltIn: return "built-in default";
        case SettingSource::Registry: return "registry";
        case SettingSource::SettingsFile: return "standalone.ini";
        case SettingSource::Option: return "option";
        case SettingSource::Environment: return "environment";
        case SettingSource::InternetSettings: return "Internet settings";
    }
    return "unknown";
}

namespace {

template <class T>
void Take(SourcedSetting<T>* setting, const std::optional<T>& option) {
    // An unset option leaves both the value and its source as the earlier layer set them.
    if (option) {
        *setting = {*option, SettingSource::Option};
    }
}

// Everything after the installation folder is known and the settings read.
void SettleRest(const std::optional<std::string>& registryVersion, RunRequest* r) {
    const UpdateSettings& s = r->settings;
    r->temp = {DefaultTempDir(), SettingSource::BuiltIn};
    r->host = s.m_bUseHost
                  ? SourcedSetting<std::string>{s.m_strUpdateHost, SettingSource::SettingsFile}
                  : SourcedSetting<std::string>{kDefaultUpdateHost, SettingSource::BuiltIn};
    // The value always comes from the settings struct, which holds UPDATE_MODE_CLIENT when the
    // file had no UPDATEMODEL; only the source tag tells the two cases apart.
    r->mode = {s.m_nUpdateMode,
               s.m_bModeSet ? SettingSource::SettingsFile : SettingSource::BuiltIn};
    // WINVERSION wins over the registry's Version; with neither, version keeps its empty value and
    // BuiltIn source.
    if (!s.m_strWinVersion.empty()) {
        r->version = {s.m_strWinVersion, SettingSource::SettingsFile};
    } else if (registryVersion) {
        r->version = {*registryVersion, SettingSource::Registry};
    }
}

std::optional<std::string> RegistryValue(const char* name) {
    CSysRegInfo reg;
    char value[kRegValueBufferSize];
    // Copied because GetRegValue takes a writable char pointer, which a string literal cannot
    // supply.
    std::string key = name;
    if (!reg.GetRegValue(key.data(), value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// The proxy and the keys, once the host and the settings are known.
void SettleProxyAndKeys(const RequestOverrides& overrides, RunRequest* r) {
    ProxySources sources = GatherProxySources(r->settings);
    sources.option = overrides.proxy;
    sources.noProxyOption = overrides.noProxy;
    r->proxySource = ProxySourceOf(sources);
    // ChooseProxy may fail with its own reason; only when it leaves none is this generic text
    // used.
    if (!ChooseProxy(sources, r->host.value, &r->proxy, &r->proxyProblem) &&
        r->proxyProblem.empty()) {
        r->proxyProblem = "the proxy setting cannot be used";
    }
    r->trustedKeys = BuiltInTrustedKeys();
    size_t builtIn = r->trustedKeys.size();
    if (!ReadTrustedKeyFiles(overrides.trustedKeyFiles, &r->trustedKeys, &r->keysProblem) &&
        r->keysProblem.empty()) {
        r->keysProblem = "a trusted key file cannot be read";
    }
    // Counts growth past the built-in keys, so keys from files read before a failing one still
    // count: 2 built-in keys, one good file, then a bad one gives 1.
    r->keysFromFiles = r->trustedKeys.size() - builtIn;
    r->repair = overrides.repair;
    r->probeSignature = overrides.probeSignature;
}

// The registry's Path, and UPDATEROOT of the settings file beside it.
void SettleStoredInstall(RunRequest* r) {
    std::optional<std::string> path = RegistryValue("Path");
    if (!path) {
        return;
    }
    r->haveInstall = true;
    r->install = {*path, SettingSource::Registry};
    // UPDATEROOT replaces Path only when Path was found; without Path the function has already
    // returned, so haveInstall stays false even if the file names a root.
    if (!r->settings.m_strUpdateRoot.empty()) {
        r->install = {r->settings.m_strUpdateRoot, SettingSource::SettingsFile};
    }
}

}  // namespace

RunRequest SettleRequest(const RequestOverrides& overrides) {
    RunRequest r;
    if (overrides.install) {
        r.haveInstall = true;
        r.install = {*overrides.install, SettingSource::Option};
        // With an install option the settings file comes from that folder, and its UPDATEROOT is
        // not applied.
        r.settingsFile = SettingsFileIn(*overrides.install);
        ReadSettingsFrom(r.settingsFile, r.settings);
    } else {
        r.settingsFile = GetSettingsFilePath();
        ReadSettingsFrom(r.settingsFile, r.settings);
        SettleStoredInstall(&r);
    }
    SettleRest(RegistryValue("Version"), &r);
    Take(&r.version, overrides.version);
    Take(&r.host, overrides.host);
    Take(&r.port, overrides.port);
    Take(&r.temp, overrides.temp);
    Take(&r.mode, overrides.mode);
    SettleProxyAndKeys(overrides, &r);
    return r;
}

RunRequest SettleStoredRequest(const UpdateSettings& settings) {
    RunRequest r;
    r.settingsFile = GetSettingsFilePath();
    r.settings = settings;
    SettleStoredInstall(&r);
    SettleRest(RegistryValue("Version"), &r);
    SettleProxyAndKeys(RequestOverrides(), &r);
    return r;
}

void ApplyRequest(const RunRequest& request, CUpdateRun& run) {
    run.m_strInstallPath = request.install.value;
    run.m_strVersion = request.version.value;
    run.m_strHost = request.host.value;
    run.m_nPort = request.port.value;
    run.m_strTempDir = request.temp.value;
    run.m_nUpdateMode = request.mode.value;
    run.m_proxy = request.proxy;
    run.m_trustedKeys = request.trustedKeys;
    run.m_bRepair = request.repair;
    run.m_bProbeSignature = request.probeSignature;
}

SettingSource ProxySourceOf(const ProxySources& sources) {
    // The checks follow the precedence: a no-proxy or proxy option, then an UPDATEPROXY key even
    // with an empty value, then Internet settings that are enabled or unreadable, then http_proxy;
    // no_proxy alone gives BuiltIn.
    if (sources.noProxyOption || sources.option) {
        return SettingSource::Option;
    }
    if (sources.settings) {
        return SettingSource::SettingsFile;
    }
    if (sources.winInetEnabled || sources.winInetUnreadable) {
        return SettingSource::InternetSettings;
    }
    if (sources.httpProxy) {
        return SettingSource::Environment;
    }
    return SettingSource::BuiltIn;
}
