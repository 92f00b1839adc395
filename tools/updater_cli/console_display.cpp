/*
 * Prints the engine's display operations as lines on standard output and, for --timings, turns the
 * same operations into a time for each stage. The worker's status texts, row statuses and bar
 * calls, and the download client's notices through ShowDownloadEvent, all take the one recursive
 * mutex, so lines from the two threads never interleave. ShowStatus and ShowPlan are called only
 * with that mutex held. ShowPlan maps each row number to its item once the planning ends, and
 * SetRowStatus uses that map to name rows by whole path.
 */
#include "console_display.h"

#include "engine/update_texts.h"
#include "net/download_events.h"
#include "shown_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// Current is bar 0 and any other bar is 1: the index into m_upper and m_pos.
int Index(ProgressBar bar) { return bar == ProgressBar::Current ? 0 : 1; }

}  // namespace

// A list path as the user names the file: from the installation folder on,
// without the separator the list puts first.
std::string ShownPath(const std::string& path) {
    // "\bin\app.exe" becomes "bin\app.exe". An empty path is returned as it is.
    return !path.empty() && (path[0] == '\\' || path[0] == '/') ? path.substr(1) : path;
}

CStageTimes::CStageTimes() : m_since(Clock::now()) {}

// The time since the last change goes to the stage being left, not to the one entered, so each
// interval is charged to the stage that opened it. Entering the current stage again just adds the
// interval to it.
void CStageTimes::Enter(Stage stage) {
    Clock::time_point now = Clock::now();
    m_seconds[m_stage] += std::chrono::duration<double>(now - m_since).count();
    m_since = now;
    m_stage = stage;
}

void CStageTimes::OnStatus(const std::string& text) {
    // The download client's notices come through the display thread, a
    // little after the worker's own operations: only the stage each one
    // ends is moved on, the list's own download stays in List.
    if (text == kTextChecking) {
        Enter(Planning);
    } else if (text == kTextConnected) {
        if (m_stage == Connect) {
            Enter(Transfer);
        }
    } else if (text == kTextDone || text == kTextFailed) {
        if (m_stage == Transfer) {
            Enter(text == kTextDone ? Unpack : Between);
        } else if (m_stage == Connect) {
            Enter(Between);
        }
    } else if (text == kTextCopying) {
        if (m_stage == Between) {
            // Setting the stage without Enter means that, when Enter(Copy) follows, the time since
            // the last row goes to CloseCheck instead of Between.
            m_stage = CloseCheck;  // after the last file: the loop's end and the suite check
        }
        Enter(Copy);
    } else {
        Enter(Finish);  // completed, errors, cancelled, nothing to do
    }
}

void CStageTimes::OnRowStatus(const std::string& status) {
    if (status == kTextConnecting) {
        ++m_downloads;
        Enter(Connect);
        return;
    }
    if (m_stage == Transfer) {
        ++m_lateDone;  // its unpack and verify are counted as transfer
    }
    Enter(Between);
}

void CStageTimes::OnFillBar() {
    if (m_stage == Copy) {
        Enter(Cleanup);  // the bars are filled once every file is in place
    }
}

void CStageTimes::Print(FILE* out) {
    static const char* const kNames[kStages] = {
        "list",    "planning",    "connect", "transfer", "unpack+verify",
        "between", "close-check", "copy",    "cleanup",  "finish"};
    // Entering Finish charges the time since the last operation, which closes the table. A second
    // call would add the interval since the first one to finish.
    Enter(Finish);
    double total = 0;
    fprintf(out, "lksupdate-cli timings (seconds):\n");
    for (int s = 0; s < kStages; ++s) {
        fprintf(out, "  %-14s %9.3f\n", kNames[s], m_seconds[s]);
        total += m_seconds[s];
    }
    fprintf(out, "  %-14s %9.3f\n", "total", total);
    fprintf(out,
            "  %d downloads, %d done notices after their row (unpack+verify counted as transfer)\n",
            m_downloads, m_lateDone);
}

void CConsoleDisplay::ShowDownloadEvent(CUpdateRun& run, uintptr_t code, intptr_t value) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (run.m_bDownloadsEnded) {
        return;  // came too late: the worker's closing text is the last one
    }
    switch (code) {
        case DOWNLOAD_CONNECTED: ShowStatus(kTextConnected); break;
        case DOWNLOAD_LENGTH:
            m_upper[Index(ProgressBar::Current)] = static_cast<int>(value);
            // A zero or negative length starts the meter at 0, an unknown total. The bar keeps the
            // value truncated to int.
            m_meter.Begin(value > 0 ? static_cast<uint64_t>(value) : 0);
            break;
        case DOWNLOAD_PROGRESS: {
            m_pos[Index(ProgressBar::Current)] = static_cast<int>(value);
            // The meter returns text only when it is time to draw and an empty string otherwise,
            // so most progress notices write nothing.
            std::string text = m_meter.Update(value > 0 ? static_cast<uint64_t>(value) : 0,
                                              CProgressMeter::Clock::now());
            if (!text.empty()) {
                fwrite(text.data(), 1, text.size(), stdout);
                fflush(stdout);
            }
            break;
        }
        case DOWNLOAD_DONE: ShowStatus(kTextDone); break;
        case DOWNLOAD_FAILED: ShowStatus(kTextFailed); break;
        default: break;  // not ours
    }
}

void CConsoleDisplay::SetStageTimes(CStageTimes* times) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_times = times;
}

void CConsoleDisplay::Print(const std::string& line) {
    // Clearing the meter's line first keeps a redrawn progress line from being left mixed with the
    // printed text. ShownText escapes the control bytes of the line.
    std::string text = m_meter.Clear() + ShownText(line);
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

std::string ConsoleStatusText(const std::string& text) {
    // The first sentence of each, without "click Next to leave the update".
    if (text == kTextCompleted) {
        // The wizard's closing texts are replaced by fixed shorter lines. Any other text passes
        // through unchanged.
        return "完成更新.";
    }
    if (text == kTextCancelled) {
        return "更新被取消.";
    }
    return text;
}

void CConsoleDisplay::ShowStatus(const std::string& text) {
    if (m_times) {
        m_times->OnStatus(text);
    }
    Print("* " + ConsoleStatusText(text));
}

void CConsoleDisplay::SetStatusText(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The checking text opens the planning. The next other status text prints the planned items
    // before itself, so the plan appears between the checking line and whatever follows.
    if (text == kTextChecking) {
        m_planning = true;
    } else {
        ShowPlan();
    }
    ShowStatus(text);
}

void CConsoleDisplay::AppendFileRow(const std::string&, int, const std::string&) {
    // Shown with the other items once the planning is over, by whole path.
}

std::string HowItemComes(const RunItem& item, int mode, bool fetched) {
    if (item.row < 0) {
        return "from an earlier run";  // the planning gives every other item a row
    }
    // Before the fetch, what is asked first; after it, what was used.
    bool delta = fetched ? item.viaDelta : mode == UPDATE_MODE_CLIENT && !item.deltas.empty();
    std::string how =
        delta ? "delta of " + std::to_string(item.deltas[0].size) + " bytes" : "archive";
    if (!fetched) {
        return how;
    }
    // A resumedFrom of 0 means a fresh transfer and adds nothing. Example: "archive, resumed from
    // byte 4096, 10000 bytes received".
    if (item.transfer.resumedFrom > 0) {
        how += ", resumed from byte " + std::to_string(item.transfer.resumedFrom);
    }
    return how + ", " + std::to_string(item.transfer.received) + " bytes received";
}

void CConsoleDisplay::ShowPlan() {
    // Runs once for each planning, because m_planning is cleared before the items are printed.
    // Without a run nothing is shown and the flag stays set.
    if (!m_planning || !m_run) {
        return;
    }
    m_planning = false;
    const CUpdateRun& run = *m_run;
    for (size_t i = 0; i < run.m_result.items.size(); ++i) {
        const RunItem& item = run.m_result.items[i];
        std::string status = item.row >= 0 ? std::string(kTextNeedsDownload) + " " : "";
        Print("  " + ShownPath(item.path) + "  " + std::to_string(item.size) + "  " + status + "(" +
              HowItemComes(item, run.m_nUpdateMode, false) + ")");
        if (item.row >= 0) {
            if (m_rowItems.size() <= static_cast<size_t>(item.row)) {
                // Rows need not arrive in order, so the map grows to the highest row seen.
                // SIZE_MAX marks rows that no item claimed, and SetRowStatus ignores those rows.
                m_rowItems.resize(static_cast<size_t>(item.row) + 1, SIZE_MAX);
            }
            m_rowItems[static_cast<size_t>(item.row)] = i;
        }
    }
}

void CConsoleDisplay::SetRowStatus(int row, const std::string& status) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Builds the plan and its row map before the first row status is printed, in case no status
    // text ended the planning.
    ShowPlan();
    if (m_times) {
        m_times->OnRowStatus(status);
    }
    if (!m_run || row < 0 || static_cast<size_t>(row) >= m_rowItems.size() ||
        m_rowItems[static_cast<size_t>(row)] == SIZE_MAX) {
        return;
    }
    const RunItem& item = m_run->m_result.items[m_rowItems[static_cast<size_t>(row)]];
    std::string line = "  " + ShownPath(item.path) + ": " + status;
    if (status != kTextConnecting) {
        line += " (" + HowItemComes(item, m_run->m_nUpdateMode, true) + ")";
    }
    Print(line);
}

void CConsoleDisplay::ShowFailedItems(const CUpdateRun& run) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const RunItem& item : run.m_result.items) {
        if (IsFailure(item.verdict)) {
            // A download that failed names its URL and the server's answer.
            std::string why = item.reason ? item.reason : "failed";
            if (!item.detail.empty()) {
                why += ": " + item.detail;
            }
            Print("  " + ShownPath(item.path) + ": (" + why + ")");
        }
    }
}

std::string FetchSummary(const FetchTally& tally, bool mirror) {
    std::string line = "fetched " + std::to_string(tally.items) + " file(s), " +
                       std::to_string(tally.bytes) + " bytes";
    // A mirror keeps the deltas without applying them, so it reports only their bytes. A client
    // reports how many items came as deltas and the size of the whole files they stood in for.
    if (mirror && tally.deltaBytes > 0) {
        line += "; deltas of " + std::to_string(tally.deltaBytes) + " bytes kept for the LAN";
    } else if (!mirror && tally.deltaItems > 0) {
        line += "; " + std::to_string(tally.deltaItems) + " as deltas of " +
                std::to_string(tally.deltaBytes) + " bytes in all, for files of " +
                std::to_string(tally.deltaFileBytes) + " bytes whole";
    }
    return line;
}

void CConsoleDisplay::ShowFetchSummary(const CUpdateRun& run) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::string line = "lksupdate-cli: " + FetchSummary(run.m_result.Fetched(),
                                                        run.m_nUpdateMode == UPDATE_MODE_SERVER);
    if (run.m_result.outcome == UpdateOutcome::NothingToUpdate) {
        line += "; nothing to update";
    }
    Print(line);
}

void CConsoleDisplay::SetBarRange16(ProgressBar bar, int upper) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the low 16 bits are kept: 70000 becomes 4464.
    m_upper[Index(bar)] = upper & 0xFFFF;
}

void CConsoleDisplay::SetBarRange32(ProgressBar bar, int upper) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_upper[Index(bar)] = upper;
}

void CConsoleDisplay::SetBarPos(ProgressBar bar, int pos) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pos[Index(bar)] = pos;
}

void CConsoleDisplay::FillBar(ProgressBar bar) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_times) {
        m_times->OnFillBar();
    }
    // A filled bar sits at its upper bound, whatever range was set last.
    m_pos[Index(bar)] = m_upper[Index(bar)];
}
