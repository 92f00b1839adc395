// The console updater's display: the status line, the file rows and the
// download progress, written as lines to standard output. Rows name each
// item's whole path and how it comes; every text is printed with its
// control bytes escaped, as names and reasons come from a server or a file.
#pragma once

#include "engine/update_display.h"
#include "engine/update_run.h"
#include "net/http_downloader.h"
#include "platform/notification_receiver.h"
#include "progress_meter.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The time of each stage of a run (--timings), told apart only by the
// operations the engine does on the display and the download client's
// notices, so that measuring changes nothing in the engine. Each interval
// between two such operations goes to the stage the first one opened.
class CStageTimes {
public:
    enum Stage {
        List,
        Planning,
        Connect,
        Transfer,
        Unpack,
        Between,
        CloseCheck,
        Copy,
        Cleanup,
        Finish,
        kStages
    };

    CStageTimes();
    void OnStatus(const std::string& text);
    void OnRowStatus(const std::string& status);
    void OnFillBar();
    // Closes the last stage and writes the table to `out`.
    void Print(FILE* out);

private:
    void Enter(Stage stage);

    using Clock = std::chrono::steady_clock;
    Clock::time_point m_since;
    Stage m_stage = List;
    double m_seconds[kStages] = {};
    int m_downloads = 0;
    int m_lateDone = 0;  // downloads whose done notice came after their row was finished
};

class CConsoleDisplay : public IUpdateDisplay {
public:
    explicit CConsoleDisplay(ProgressStyle progress = ProgressStyle::Lines) : m_meter(progress) {}
    // The run shown: its rows and items are read on the worker's own
    // operations only, never while a download notification is shown.
    void SetRun(const CUpdateRun* run) { m_run = run; }

    // Only the worker's: the client's notices come through ShowDownloadEvent.
    void SetStatusText(const std::string& text) override;
    void AppendFileRow(const std::string& fileName, int size, const std::string& status) override;
    void SetRowStatus(int row, const std::string& status) override;
    void ShowRow(int) override {}
    void SetBarRange16(ProgressBar bar, int upper) override;
    void SetBarRange32(ProgressBar bar, int upper) override;
    void SetBarPos(ProgressBar bar, int pos) override;
    void FillBar(ProgressBar bar) override;
    void SetWizardButtons(unsigned) override {}
    platform::NotifyTarget NotifyTarget() override { return m_notifications.target(); }

    platform::NotificationReceiver& notifications() { return m_notifications; }
    // A download notification of `run`, unless the run's downloads have
    // ended: decided and printed in one step with respect to the worker's
    // lines, so no notification is printed after the closing text.
    void ShowDownloadEvent(CUpdateRun& run, uintptr_t code, intptr_t value);
    // Times the stages from now on (null: no more).
    void SetStageTimes(CStageTimes* times);
    // After the run: a line for each item that failed, with its reason.
    void ShowFailedItems(const CUpdateRun& run);
    // The last line: what the run fetched (files, the bytes received in
    // this run, how many came as deltas), or that there was nothing to do.
    void ShowFetchSummary(const CUpdateRun& run);

private:
    void Print(const std::string& line);
    void ShowStatus(const std::string& text);
    // Once the planning is over: each item the run acts on, by its whole
    // path, and how it comes.
    void ShowPlan();
    std::string RowPath(int row) const;

    std::recursive_mutex m_mutex;
    const CUpdateRun* m_run = nullptr;
    CProgressMeter m_meter;
    bool m_planning = false;         // the planning began and its items are not shown yet
    std::vector<size_t> m_rowItems;  // each row's index in the run's items
    int m_upper[2] = {100, 100};
    int m_pos[2] = {0, 0};
    platform::NotificationReceiver m_notifications;
    CStageTimes* m_times = nullptr;
};

// "fetched N file(s), B bytes[; K as deltas of D bytes in all, for files of
// F bytes whole]" (a mirror: "[; deltas of D bytes kept for the LAN]"): the
// console summary and --timings' last line. B counts every byte fetched,
// deltas that could not be used too.
std::string FetchSummary(const FetchTally& tally, bool mirror);

// A list path as the user names the file: from the installation folder on,
// without the separator the list puts first.
std::string ShownPath(const std::string& path);

// How an item comes, as its row says: "delta of N bytes", "archive", "from an
// earlier run"; once fetched, with the bytes received and where a resumed
// transfer went on from.
std::string HowItemComes(const RunItem& item, int mode, bool fetched);

// The status texts the worker shows as the console shows them: the wizard's
// closing texts, which tell the user to click a button, end without it.
std::string ConsoleStatusText(const std::string& text);
