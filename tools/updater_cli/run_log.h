// The console updater's log (--log FILE): lines appended to the file, each
// behind its UTC time, for a help desk to read after the run. It says which
// updater ran with which settings, which list it used and who signed it,
// what became of each item and how the run ended; never a password, and
// every text from a server or a file with its control bytes escaped.
#pragma once

#include "app/run_request.h"
#include "cli_options.h"
#include "engine/update_run.h"

#include <cstdio>
#include <string>
#include <vector>

// The updater's own version, as -V prints it.
extern const char kUpdaterVersion[];

// One setting the run went by, and where it came from.
struct LoggedSetting {
    std::string name;
    std::string value;
    std::string source;
};

class CRunLog {
public:
    CRunLog() = default;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;
    ~CRunLog();

    // Appends to `path`; false with the system's reason in `error`.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_file != nullptr; }
    // One line, behind the time (nothing when no file is open).
    void Line(const std::string& text);

private:
    FILE* m_file = nullptr;
};

// The settings a run goes by, each with the source the request settled it
// from (an option by its own name), as applied to `run` (a proxy without its
// password).
std::vector<LoggedSetting> SettingsOfRun(const CliOptions& options, const RunRequest& request,
                                         const CUpdateRun& run);

// One line for each setting.
void LogSettings(CRunLog& log, const std::vector<LoggedSetting>& settings);
// The list the run used and its signer, each item's outcome and the exit status.
void LogRunEnd(CRunLog& log, const CUpdateRun& run, int exitStatus);
// The state an item reached, in words.
const char* VerdictName(ItemVerdict verdict);
