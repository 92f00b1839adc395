/*
 * Writes the --log file, one line at a time. Each line is stamped with the UTC time, has its
 * control bytes escaped and is flushed at once. SettingsOfRun pairs each setting the run uses with
 * where it came from, and LogSettings writes those pairs. LogRunEnd writes what became of the
 * list, one line for each item with its verdict and how it comes, the fetch summary and the exit
 * status. Line does nothing until Open has succeeded, so a run without --log may call it freely.
 */
#include "run_log.h"

#include "console_display.h"
#include "engine/list/list_claims.h"
#include "engine/checks/minisign.h"
#include "engine/resumable_fetch.h"
#include "engine/list/server_layout.h"
#include "shown_text.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#ifndef LKS_UPDATER_VERSION
// Builds that define no LKS_UPDATER_VERSION report "unknown".
#define LKS_UPDATER_VERSION "unknown"
#endif

const char kUpdaterVersion[] = LKS_UPDATER_VERSION;

CRunLog::~CRunLog() {
    if (m_file) {
        fclose(m_file);
    }
}

bool CRunLog::Open(const std::string& path, std::string* error) {
    // Append mode keeps the lines of earlier runs, and binary mode writes "\n" as it is.
    m_file = fopen(path.c_str(), "ab");
    if (!m_file) {
        *error = "cannot open the log " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

void CRunLog::Line(const std::string& text) {
    if (!m_file) {
        return;
    }
    time_t now = time(nullptr);
    char stamp[32] = "";
    const struct tm* utc = gmtime(&now);  // the main thread's only
    // When gmtime fails, the stamp stays empty and the line starts with a space.
    if (utc) {
        strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    std::string line = std::string(stamp) + " " + EscapeControlBytes(text) + "\n";
    fwrite(line.data(), 1, line.size(), m_file);
    // Flushed after every line, so the file holds each line written even when the process ends
    // abruptly.
    fflush(m_file);
}

namespace {

// Where a setting came from: an option by its name, a registry value by its
// own, else the request's name for the place.
std::string SourceText(SettingSource source, const char* option,
                       const char* registryValue = nullptr) {
    // SourceText(Option, "--install", "Path") gives "--install", and from the registry it gives
    // "registry Path". Settings given no registry name, such as host, fall through to
    // SettingSourceName.
    if (source == SettingSource::Option) {
        return option;
    }
    if (source == SettingSource::Registry && registryValue) {
        return std::string("registry ") + registryValue;
    }
    return SettingSourceName(source);
}

std::string ProxySourceText(const CliOptions& options, const RunRequest& request) {
    switch (request.proxySource) {
        // Option covers both --proxy and --no-proxy, and options.noProxy tells which one it was.
        case SettingSource::Option: return options.noProxy ? "--no-proxy" : "--proxy";
        case SettingSource::SettingsFile: return "UPDATEPROXY of standalone.ini";
        case SettingSource::Environment: return "http_proxy of the environment";
        case SettingSource::BuiltIn: return "set nowhere";
        default: return SettingSourceName(request.proxySource);
    }
}

}  // namespace

std::vector<LoggedSetting> SettingsOfRun(const CliOptions& options, const RunRequest& request,
                                         const CUpdateRun& run) {
    std::string proxy = run.m_proxy ? "http://" + ShownProxy(*run.m_proxy) : "none";
    std::string keys;
    for (const MinisignPublicKey& key : run.m_trustedKeys) {
        // Key ids are written in hex, separated by single spaces.
        keys += (keys.empty() ? "" : " ") + MinisignKeyIdHex(key.keyId);
    }
    return {
        {"installation", run.m_strInstallPath,
         SourceText(request.install.source, "--install", "Path")},
        {"server version", run.m_strVersion,
         SourceText(request.version.source, "--server-version", "Version")},
        {"host", run.m_strHost, SourceText(request.host.source, "--host")},
        {"port", std::to_string(run.m_nPort), SourceText(request.port.source, "--port")},
        {"mode", run.m_nUpdateMode == UPDATE_MODE_SERVER ? "server" : "client",
         SourceText(request.mode.source, "--mode")},
        {"proxy", proxy, ProxySourceText(options, request)},
        {"temporary folder", run.m_strTempDir, SourceText(request.temp.source, "--temp")},
        {"trusted keys", keys.empty() ? "none" : keys,
         request.keysFromFiles == 0 ? "built in" : "built in and --trusted-key"},
    };
}

void LogSettings(CRunLog& log, const std::vector<LoggedSetting>& settings) {
    for (const LoggedSetting& setting : settings) {
        log.Line("setting " + setting.name + ": " + setting.value + " (" + setting.source + ")");
    }
}

const char* VerdictName(ItemVerdict verdict) {
    switch (verdict) {
        // Names one verdict; a value outside the enum gives "unknown".
        case ItemVerdict::ToFetch: return "not fetched";
        case ItemVerdict::FetchedEarlier: return "fetched by an earlier run";
        case ItemVerdict::Fetched: return "fetched, not installed";
        case ItemVerdict::Unusable: return "unusable";
        case ItemVerdict::DownloadFailed: return "download failed";
        case ItemVerdict::Rejected: return "rejected";
        case ItemVerdict::Installed: return "installed";
        case ItemVerdict::InstallFailed: return "install failed";
    }
    return "unknown";
}

namespace {

// What became of the list: who signed it (key id and serial), or why it
// was not used.
std::string ListFateOf(const CUpdateRun& run) {
    if (run.m_list.check == ListCheck::NotChecked) {
        // NotChecked with the list found means it was taken without a signature; not found means
        // it never came.
        return run.m_list.found ? "taken unsigned (no trusted key)" : "not fetched";
    }
    if (run.m_list.check != ListCheck::Verified) {
        return std::string("not used: ") + ListCheckName(run.m_list.check);
    }
    MinisignSignature signature;
    ListClaims claims;
    // A verified list whose signature does not parse here is logged only as "signed".
    if (!ParseMinisignSignature(run.m_list.signature, &signature)) {
        return "signed";
    }
    std::string signer = "signed by key " + MinisignKeyIdHex(signature.keyId);
    // The serial is added only when the trusted comment parses as list claims.
    if (ParseListClaims(signature.trustedComment, &claims)) {
        signer += ", serial " + std::to_string(claims.serial);
    }
    return signer;
}

}  // namespace

void LogRunEnd(CRunLog& log, const CUpdateRun& run, int exitStatus) {
    // The list's URL is built from the version folder and the list archive's name.
    log.Line("list " +
             UrlOf(run, layout::ListFilePath(run.m_strVersion, layout::kListArchiveName)) + ": " +
             ListFateOf(run));
    for (const RunItem& item : run.m_result.items) {
        std::string line = "item " + ShownPath(item.path) + ": " + VerdictName(item.verdict) +
                           ", " + HowItemComes(item, run.m_nUpdateMode, true);
        // reason is a C string, null when the item has none.
        if (item.reason) {
            line += "; " + std::string(item.reason);
        }
        log.Line(line);
    }
    log.Line("summary: " +
             FetchSummary(run.m_result.Fetched(), run.m_nUpdateMode == UPDATE_MODE_SERVER));
    if (!run.m_result.workspaceLeft.empty()) {
        log.Line("the temporary folder " + ShownText(run.m_result.workspaceLeft) +
                 " could not be removed");
    }
    // The exit status is the last line of a finished run, as Exit writes it for runs that stop
    // early.
    log.Line("exit status " + std::to_string(exitStatus));
}
