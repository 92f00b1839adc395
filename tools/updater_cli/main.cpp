// lksupdate-cli: the update without the wizard, for unattended updates and
// for Linux. It runs the same worker as lksupdate.exe with a console display.
#include "app/run_request.h"
#include "app/settings_reader.h"
#include "app/temp_root.h"
#include "cli_options.h"
#include "console_display.h"
#include "engine/download_reason.h"
#include "engine/download_view.h"
#include "engine/resumable_fetch.h"
#include "engine/list/server_layout.h"
#include "engine/checks/minisign.h"
#include "engine/update_worker.h"
#include "net/http_downloader.h"
#include "platform/console_text.h"
#include "platform/fs.h"
#include "platform/instance_guard.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "run_log.h"
#include "shown_text.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <cstdio>
#include <thread>
#include <unordered_set>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 2,
    kExitListNotFound = 3,
    kExitDownloadErrors = 4,
    kExitCancelled = 5,
    kExitInstallFailed = 6,
    kExitAlreadyRunning = 7,
    kExitNoInstallation = 8,
    kExitListNotTrusted = 9,
    kExitNoLock = 10,
    kExitUpdatesAvailable = 11,  // --check: an update would change the installation
};

// Whether this process may make files in `folder`: tried with a probe file
// of the updater's own staging pattern, removed again.
bool MayWriteFolder(const std::string& folder) {
    std::string probe = folder + "\\~lksrights";
    platform::File file;
    if (!file.Open(probe.c_str(), platform::File::Mode::CreateNew)) {
        return platform::GetAttributes(probe.c_str()).exists;  // one left by an earlier try
    }
    file.Close();
    platform::RemoveFile(probe.c_str());
    return true;
}

// --log's file; its last line is the exit status, however the run ends.
CRunLog g_log;

int Exit(int status) {
    g_log.Line("exit status " + std::to_string(status));
    return status;
}

ProgressStyle ProgressStyleOf(const std::string& asked) {
    if (asked == "none") {
        return ProgressStyle::None;
    }
    return asked == "auto" && isatty(fileno(stdout)) ? ProgressStyle::Redrawn
                                                     : ProgressStyle::Lines;
}

int ExitCodeOf(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Completed:
        case UpdateOutcome::NothingToUpdate: return kExitOk;
        case UpdateOutcome::ListNotFound: return kExitListNotFound;
        case UpdateOutcome::ListNotTrusted: return kExitListNotTrusted;
        case UpdateOutcome::DownloadErrors: return kExitDownloadErrors;
        case UpdateOutcome::Cancelled: return kExitCancelled;
        case UpdateOutcome::InstallFailed: return kExitInstallFailed;
        case UpdateOutcome::Planned: return kExitUpdatesAvailable;
    }
    return kExitInstallFailed;
}

void PrintSetting(const char* name, const std::string& value, SettingSource source) {
    std::string line = std::string("lksupdate-cli: ") + name + ": " + value + " (" +
                       SettingSourceName(source) + ")";
    printf("%s\n", ShownText(line).c_str());
}

// --verbose: what the run will use, each with where it came from.
void PrintRequest(const RunRequest& request, bool check) {
    PrintSetting("installation", request.install.value, request.install.source);
    PrintSetting("version", request.version.value, request.version.source);
    PrintSetting("host", request.host.value, request.host.source);
    PrintSetting("port", std::to_string(request.port.value), request.port.source);
    PrintSetting("proxy", request.proxy ? ShownProxy(*request.proxy) : std::string("none (direct)"),
                 request.proxySource);
    size_t givenKeys = request.keysFromFiles;
    size_t builtIn = request.trustedKeys.size() - givenKeys;
    std::string keys = std::to_string(request.trustedKeys.size()) + " (" + std::to_string(builtIn) +
                       " built in, " + std::to_string(givenKeys) + " by --trusted-key)";
    if (request.trustedKeys.empty()) {
        keys = "none: the list is not checked";
    }
    printf("lksupdate-cli: trusted keys: %s\n", keys.c_str());
    PrintSetting("mode", request.mode.value == UPDATE_MODE_SERVER ? "server" : "client",
                 request.mode.source);
    PrintSetting("temporary folder", request.temp.value, request.temp.source);
    printf("lksupdate-cli: settings file: %s\n", ShownText(request.settingsFile).c_str());
    if (check) {
        printf("lksupdate-cli: --check: nothing is changed\n");
    }
    fflush(stdout);
}

void WarnUncheckedSignature(const CUpdateRun& run) {
    fprintf(stderr,
            "lksupdate-cli: WARNING: the server signs its update list (%s/%s), but this updater "
            "has no trusted key: the list was NOT checked. Give --trusted-key with the "
            "publisher's public key.\n",
            ShownText(run.m_strVersion).c_str(), layout::kListSignatureName);
    fflush(stderr);
}

// What a repair found, named before anything is fetched.
void PrintRepairs(const CUpdateRun& run) {
    for (const RunItem& item : run.m_result.items) {
        if (item.onDisk == InstalledState::AsListed) {
            continue;
        }
        const char* what = item.onDisk == InstalledState::Missing
                               ? "missing from the installation"
                               : "changed since it was installed; it will be replaced";
        printf("%s\n", ShownText("lksupdate-cli: repair: " + item.path + ": " + what).c_str());
    }
    fflush(stdout);
}

// --check: what an update would change, one line a file.
void PrintPlan(const CUpdateRun& run) {
    std::unordered_set<std::string> listed;
    for (const UpdateItem& entry : run.m_arrCodeList) {
        listed.insert(entry.path);
    }
    std::unordered_set<std::string> installed;
    for (const UpdateItem& entry : run.m_arrInstalled) {
        installed.insert(entry.path);
    }
    uint64_t bytes = 0;
    int files = 0;
    for (const RunItem& item : run.m_result.items) {
        const char* what = installed.count(item.path) ? "changed" : "new";
        std::string how;
        if (item.verdict == ItemVerdict::FetchedEarlier) {
            how = "fetched earlier";
        } else if (!item.deltas.empty() && run.m_nUpdateMode == UPDATE_MODE_CLIENT) {
            how = "delta of " + std::to_string(item.deltas.front().size) + " bytes";
            bytes += item.deltas.front().size;
        } else {
            how = "archive";
        }
        ++files;
        printf("%s\n", ShownText("lksupdate-cli: would update: " + ShownPath(item.path) + ": " +
                                 what + ", " + std::to_string(item.size) + " bytes, " + how)
                           .c_str());
    }
    for (const UpdateItem& entry : run.m_arrInstalled) {
        if (!entry.path.empty() && !listed.count(entry.path)) {
            printf("%s\n",
                   ShownText("lksupdate-cli: removed from the list: " + ShownPath(entry.path))
                       .c_str());
        }
    }
    printf("lksupdate-cli: updates available: %d file(s)", files);
    if (bytes > 0) {
        printf(", %llu bytes of deltas", static_cast<unsigned long long>(bytes));
    }
    printf("\n");
    fflush(stdout);
}

// Why the list did not come: the URL and status, the host and where it was set.
void PrintListFailure(const CUpdateRun& run, const RunRequest& request, SettingSource proxySource) {
    DownloadFailure failure = run.Downloader().LastFailure();
    std::string proxy;
    if (run.m_proxy &&
        (failure == DownloadFailure::ProxyNotFound || failure == DownloadFailure::ProxyRefused ||
         failure == DownloadFailure::ProxySignIn)) {
        // A proxy that cannot be had is named: the user set it, and may have mistyped it.
        proxy = ", proxy " + run.m_proxy->host + ":" + std::to_string(run.m_proxy->port);
    }
    std::string why = DownloadFailureName(failure);
    if (failure == DownloadFailure::Status && run.Downloader().LastStatusCode() != 0) {
        why = "HTTP " + std::to_string(run.Downloader().LastStatusCode());
    }
    fprintf(stderr, "lksupdate-cli: the update list did not download (%s%s)\n", why.c_str(),
            ShownText(proxy).c_str());
    std::string where;
    if (!proxy.empty()) {
        where = "the proxy " + run.m_proxy->host + ":" + std::to_string(run.m_proxy->port) +
                " was set by " + SettingSourceName(proxySource);
    }
    if (failure == DownloadFailure::HostNotFound || failure == DownloadFailure::Refused) {
        where += where.empty() ? "" : "; ";
        where += "the server " + run.m_strHost + " (host from " +
                 SettingSourceName(request.host.source) + "), port " + std::to_string(run.m_nPort) +
                 " (from " + SettingSourceName(request.port.source) + ")" +
                 (failure == DownloadFailure::HostNotFound ? ": the name does not resolve"
                                                           : ": the connection was refused");
    } else if (!run.Downloader().LastPath().empty()) {
        where += (where.empty() ? "" : "; ") + LastDownloadDetail(run);
    }
    if (!where.empty()) {
        fprintf(stderr, "lksupdate-cli: %s\n", ShownText(where).c_str());
    }
}

// What the options ask beyond the stored settings.
RequestOverrides OverridesOf(const CliOptions& options) {
    RequestOverrides overrides;
    overrides.install = options.install;
    overrides.version = options.version;
    overrides.host = options.host;
    overrides.port = options.port;
    overrides.temp = options.temp;
    overrides.mode = options.mode;
    overrides.proxy = options.proxy;
    overrides.noProxy = options.noProxy;
    overrides.trustedKeyFiles = options.trustedKeys;
    overrides.repair = options.repair;
    overrides.probeSignature = true;  // to warn when a signed list goes unchecked
    return overrides;
}

// The refusal of a request nothing may be done with: its exit status, said
// on stderr; none for a request to go on with.
std::optional<int> RefusalOf(const RunRequest& request) {
    if (!request.haveInstall) {
        fprintf(stderr, "lksupdate-cli: the registry has no installation Path; give --install\n");
        return kExitNoInstallation;
    }
    // A client updates an installation that is there: a mistyped folder is
    // never made and filled with the whole release. A mirror may start empty.
    platform::FileAttributes folder = platform::GetAttributes(request.install.value.c_str());
    if (request.mode.value == UPDATE_MODE_CLIENT &&
        !(folder.exists && (folder.directory || folder.link))) {
        fprintf(stderr, "lksupdate-cli: no installation folder %s (from %s)\n",
                ShownText(request.install.value).c_str(),
                SettingSourceName(request.install.source));
        return kExitNoInstallation;
    }
    if (request.version.value.empty()) {
        fprintf(stderr,
                "lksupdate-cli: no version folder: give --version (the registry has no Version, "
                "%s no WINVERSION)\n%s",
                ShownText(request.settingsFile).c_str(), kCliUsage);
        return kExitUsage;
    }
    for (const std::string* problem : {&request.keysProblem, &request.proxyProblem}) {
        if (!problem->empty()) {
            fprintf(stderr, "lksupdate-cli: %s\n", ShownText(*problem).c_str());
            return kExitUsage;
        }
    }
    return std::nullopt;
}

// The updater's lock and, on POSIX, the installation's: its exit status when
// another updater holds one, said on stderr; none once both are held.
std::optional<int> TakeLocks(const CUpdateRun& run) {
    std::string error;
#ifndef _WIN32
    SetUpdaterGuardPath(run.m_strTempDir + ".lock");
#endif
    // The lock lies where the temporary folder goes (beside it, or with it in
    // the refuge): its parent is made first, as others may not change it.
    CreateTempRootOf(run.m_strTempDir);
    if (!AcquireUpdaterGuard(&error)) {
        if (!error.empty()) {
            fprintf(stderr, "lksupdate-cli: cannot make the updater's lock: %s\n",
                    ShownText(error).c_str());
            return kExitNoLock;
        }
#ifdef _WIN32
        const char* lock = "it holds the mutex VTRX_AUTOUPDATE_MUTEX";
#else
        std::string holder = UpdaterGuardHolder();
        std::string lockFile = "the lock file " + run.m_strTempDir + ".lock";
        lockFile = (holder.empty() ? "it holds " : "process " + holder + " holds ") + lockFile;
        const char* lock = lockFile.c_str();
#endif
        fprintf(stderr, "lksupdate-cli: another updater is running (%s)\n",
                ShownText(lock).c_str());
        return kExitAlreadyRunning;
    }
#ifndef _WIN32
    // Whatever temporary folder each uses, two runs never update one
    // installation at once (on Windows the one mutex keeps every run apart).
    std::string holder;
    if (!AcquireInstallationGuard(run.m_strInstallPath, &holder)) {
        fprintf(stderr,
                "lksupdate-cli: another updater is running (%s the installation folder %s "
                "locked)\n",
                (holder.empty() ? std::string("it holds") : "process " + holder + " holds").c_str(),
                ShownText(run.m_strInstallPath).c_str());
        return kExitAlreadyRunning;
    }
#endif
    return std::nullopt;
}

// The console's limits of the transfers.
void SetTransferLimits(const CliOptions& options) {
    if (options.lowSpeedLimit || options.lowSpeedTime) {
        g_downloader.SetLowSpeedLimit(
            static_cast<uint32_t>(options.lowSpeedLimit.value_or(kLowSpeedBytesPerSecond)),
            static_cast<uint32_t>(options.lowSpeedTime.value_or(kLowSpeedSeconds)));
    }
    if (options.pipelineDepth) {
        g_downloader.SetPipelineDepth(static_cast<size_t>(*options.pipelineDepth));
    }
}

// Runs the update on a worker thread of its own, as the wizard does (the
// worker lowers its own priority), showing what the download client tells;
// the user's answers are the options'. `warned`: whether the unchecked
// signature was warned of.
UpdateOutcome RunOnConsole(CUpdateRun& run, CConsoleDisplay& display, const CliOptions& options,
                           std::atomic<bool>& warned) {
    int asked = 0;
    AskOkCancel ask = [&](const char* text, const char* title) {
        ++asked;
        bool ok = options.answerOk && asked <= options.maxAsks;
        std::string shown = ShownText(std::string(title) + ": " + text);
        printf("%s\n-> %s\n", shown.c_str(), ok ? "OK" : "Cancel");
        fflush(stdout);
        return ok;
    };

    // The download notifications are shown on the worker that posts them: a
    // busy machine then wakes no thread for each.
    display.notifications().HandleOnPostingThread([&](const platform::Notification& n) {
        display.ShowDownloadEvent(run, n.wParam, n.lParam);
    });
    UpdateOutcome outcome = UpdateOutcome::ListNotFound;
    AfterPlanning afterPlanning = [&](CUpdateRun& planned) {
        if (planned.m_list.signatureOffered && !warned.exchange(true)) {
            WarnUncheckedSignature(planned);
        }
        PrintRepairs(planned);
        if (options.check) {
            PrintPlan(planned);
            return false;
        }
        return true;
    };
    std::thread worker([&] { outcome = RunUpdate(run, ask, afterPlanning); });
    worker.join();
    return outcome;
}

// What the run came to, beyond the display's rows: its failures, what it
// fetched, what was left, and why a list was not used.
void ReportRunEnd(CUpdateRun& run, CConsoleDisplay& display, const RunRequest& request,
                  const CliOptions& options, UpdateOutcome outcome, CStageTimes& times,
                  std::atomic<bool>& warned) {
    SettingSource proxySource = request.proxySource;
    display.ShowFailedItems(run);
    display.ShowFetchSummary(run);
    if (!run.m_result.workspaceLeft.empty()) {
        fprintf(stderr, "lksupdate-cli: the temporary folder %s could not be removed\n",
                ShownText(run.m_result.workspaceLeft).c_str());
    }
    if (options.timings) {
        display.SetStageTimes(nullptr);
        times.Print(stderr);
        fprintf(
            stderr, "  %s\n",
            FetchSummary(run.m_result.Fetched(), run.m_nUpdateMode == UPDATE_MODE_SERVER).c_str());
    }
    if (run.m_list.signatureOffered && !warned.exchange(true)) {
        WarnUncheckedSignature(run);
    }
    if (options.check) {
        run.m_workspace.Remove();
        if (outcome == UpdateOutcome::NothingToUpdate) {
            printf("lksupdate-cli: up to date: an update would change nothing\n");
        }
    }
    if (outcome == UpdateOutcome::ListNotTrusted || outcome == UpdateOutcome::ListNotFound) {
        fprintf(stderr, "lksupdate-cli: the update list was not used: %s\n",
                ListCheckName(run.m_list.check));
        if (run.m_list.check == ListCheck::NoPrivateFolder) {
            fprintf(stderr, "lksupdate-cli: %s\n",
                    ShownText(run.m_result.workspaceProblem).c_str());
        } else if (IsTrustFailure(run.m_list.check)) {
            fprintf(
                stderr, "lksupdate-cli: %s\n",
                ShownText("the list " + UrlOf(run, layout::ListFilePath(run.m_strVersion,
                                                                        layout::kListArchiveName)))
                    .c_str());
        }
    }
    if (run.m_list.check == ListCheck::Missing &&
        run.Downloader().LastFailure() != DownloadFailure::None) {
        PrintListFailure(run, request, proxySource);
    }
    if (outcome == UpdateOutcome::InstallFailed && !MayWriteFolder(run.m_strInstallPath)) {
        fprintf(stderr,
                "lksupdate-cli: no rights to write the installation folder %s: run the update "
                "as a user who may write it\n",
                ShownText(run.m_strInstallPath).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "lksupdate-cli: %s\n%s", error.c_str(), kCliUsage);
        return kExitUsage;
    }
    if (options.help) {
        fputs(kCliUsage, stdout);
        return kExitOk;
    }
    if (options.showVersion) {
        printf("lksupdate-cli %s\n", kUpdaterVersion);
        return kExitOk;
    }
    if (options.log && !g_log.Open(*options.log, &error)) {
        fprintf(stderr, "lksupdate-cli: %s\n", ShownText(error).c_str());
        return kExitUsage;
    }
    g_log.Line(std::string("lksupdate-cli ") + kUpdaterVersion + " started");
    if (options.registryRoot) {
        platform::SetRegistryRoot(*options.registryRoot);
    }

    RunRequest request = SettleRequest(OverridesOf(options));
    CConsoleDisplay display(ProgressStyleOf(options.progress));
    CUpdateRun run(&display, g_downloader);
    display.SetRun(&run);
    if (std::optional<int> status = RefusalOf(request)) {
        return Exit(*status);
    }
    ApplyRequest(request, run);
    LogSettings(g_log, SettingsOfRun(options, request, run));
    if (options.verbose) {
        PrintRequest(request, options.check);
    }

    if (std::optional<int> status = TakeLocks(run)) {
        return Exit(*status);
    }
    // A client that may not write the installation learns it before anything
    // is downloaded. --check writes nothing there, not even the probe.
    if (!options.check && run.m_nUpdateMode == UPDATE_MODE_CLIENT &&
        !MayWriteFolder(run.m_strInstallPath)) {
        fprintf(stderr,
                "lksupdate-cli: no rights to write the installation folder %s: run the update "
                "as a user who may write it (and on a file system mounted for writing)\n",
                ShownText(run.m_strInstallPath).c_str());
        return Exit(kExitInstallFailed);
    }
    // --check fetches the list into a folder of its own, removed at the end:
    // the temporary folder and what earlier runs left in it stay as they are.
    if (options.check) {
        run.m_strTempDir += "-check";
    }

    SetTransferLimits(options);
    CStageTimes times;
    if (options.timings) {
        display.SetStageTimes(&times);
    }

    std::atomic<bool> warned{false};
    UpdateOutcome outcome = RunOnConsole(run, display, options, warned);
    ReportRunEnd(run, display, request, options, outcome, times, warned);
    LogRunEnd(g_log, run, ExitCodeOf(outcome));
    return ExitCodeOf(outcome);
}
