// Fetching the items: each planned archive is downloaded into its folder of
// the workspace and, in client mode, its one file unpacked and checked as it
// is written; in server mode the archive itself is checked.
#include "engine/download_reason.h"
#include "engine/item_archive.h"
#include "engine/item_delta.h"
#include "engine/archive_sink.h"
#include "engine/run_result.h"
#include "engine/resumable_fetch.h"
#include "engine/list/server_layout.h"
#include "engine/update_planning.h"
#include "engine/item_fetch.h"
#include "engine/update_texts.h"
#include "net/download_failure.h"
#include "platform/fs.h"
#include "net/http_downloader.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// What an item is first asked for (list form): the delta a client's planning
// chose, or else its archive.
std::string FirstPathOf(const CUpdateRun& run, const RunItem& planned) {
    bool delta = run.m_nUpdateMode == UPDATE_MODE_CLIENT && !planned.deltas.empty();
    return delta ? layout::DeltaPath(planned.path, planned.deltas[0].baseMd5)
                 : layout::ArchivePath(planned.path);
}

// Fetches one item into its folder of the workspace and moves its verdict
// on: Fetched when it arrived whole, else why not.
void FetchItem(CUpdateRun& run, RunItem& planned, bool partLeft) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    auto fail = [&planned](ItemVerdict verdict, const char* reason) {
        planned.verdict = verdict;
        planned.reason = reason;
    };
    std::string name;
    platform::ClearLastFileError();
    std::shared_ptr<const platform::Folder> folder =
        run.m_workspace.FolderOf(item.path, true, &name);
    if (!folder) {
        // The process at its limit of open files says nothing of the folder.
        return fail(ItemVerdict::DownloadFailed,
                    platform::LastErrorIsTooManyOpen()
                        ? kReasonTooManyOpen
                        : "its folder in the workspace is not the run's own");
    }
    // A client tries the delta from the file it has first; any failure of
    // it leaves the archive to fetch, with no row showing an error.
    bool deltaFirst = run.m_nUpdateMode == UPDATE_MODE_CLIENT && !planned.deltas.empty();
    if (deltaFirst && FetchAsDelta(run, planned, *folder, name, partLeft)) {
        planned.verdict = ItemVerdict::Fetched;
        return;
    }
    FetchTarget target;
    target.folder = folder.get();
    target.name = layout::ArchivePath(name);
    target.serverPath = layout::ServerPath(run.m_strVersion, layout::ArchivePath(item.path));
    target.limit = planned.bounds.archive;
    target.partLeft = deltaFirst ? CArchiveSink::PartLeftIn(*folder, target.name) : partLeft;
    const std::string& archiveName = target.name;
    // The archive is read, and removed, through the handle that wrote it. A
    // server keeps it as it is; a client unpacks its file, and a file left by
    // an earlier run (perhaps read-only) must not block or survive the new one.
    bool server = run.m_nUpdateMode == UPDATE_MODE_SERVER;
    platform::File unpacked;  // held for the install where that saves opening it again
    auto accept = [&](platform::File& file) {
        if (server) {
            return ArchiveHoldsItem(file, item);
        }
        folder->RemoveFile(name);
        return UnpackItemFile(file, item, planned.bounds.unpacked, *folder, name,
                              platform::kHoldsWrittenFiles ? &unpacked : nullptr);
    };
    platform::File archive;
    const char* reason = nullptr;
    FetchVerdict verdict =
        FetchResumable(run, target, accept, &archive, &reason, &planned.transfer);
    if (verdict == FetchVerdict::Failed) {
        planned.detail = LastDownloadDetail(run);
        return fail(ItemVerdict::DownloadFailed, reason);
    }
    planned.transfer.arrived = true;
    if (verdict == FetchVerdict::Refused) {
        if (server) {
            // Not what the list names: never mirrored, fetched again next time.
            folder->RemoveOpenFile(archive, archiveName);
            return fail(ItemVerdict::Rejected, "the archive is not the file the list names");
        }
        // The archive stays, as a failed unpacking leaves it.
        return fail(ItemVerdict::Rejected,
                    "the archive does not unpack to the file the list names");
    }
    if (server) {
        planned.verdict = ItemVerdict::Fetched;
        FetchMirrorDeltas(run, planned, *folder, name);
        return;
    }
    run.m_workspace.RetireArchive(*folder, layout::ArchivePath(item.path), archiveName, archive);
    planned.verdict = ItemVerdict::Fetched;
    if (unpacked.IsOpen()) {
        run.m_workspace.HoldUnpacked(planned.entry, folder, name, std::move(unpacked));
    }
}

}  // namespace

bool DownloadItems(CUpdateRun& run) {
    IUpdateDisplay& display = run.Display();
    int count = static_cast<int>(run.m_arrDownload.size());
    display.SetBarRange16(ProgressBar::Total, count);
    bool error = false;
    // What follows, so the client can ask ahead: each item's delta or
    // archive, as it will first be asked for. One an earlier run left a part
    // of is asked for from there, on a connection of its own.
    std::vector<bool> partLeft(run.m_arrDownload.size(), false);
    std::vector<std::pair<std::string, std::string>> ahead;
    for (const RunItem& planned : run.m_result.items) {
        if (planned.row < 0) {
            continue;
        }
        if (!planned.usable) {
            continue;
        }
        std::string listPath = FirstPathOf(run, planned);
        std::string name;
        std::shared_ptr<const platform::Folder> folder =
            run.m_workspace.FolderOf(listPath, false, &name);
        bool left = folder && CArchiveSink::PartLeftIn(*folder, name);
        partLeft[static_cast<size_t>(planned.row)] = left;
        if (!left) {
            ahead.emplace_back(listPath, layout::ServerPath(run.m_strVersion, listPath));
        }
    }
    run.Downloader().PlanDownloads(ahead);
    // The items with a row, in the order of their rows.
    for (RunItem& planned : run.m_result.items) {
        if (planned.row < 0) {
            continue;
        }
        int row = run.m_nCurrent = planned.row;
        display.ShowRow(row);
        if (!planned.usable) {
            // Never asked of the server, never written: the list is not to be trusted.
            planned.verdict = ItemVerdict::Unusable;
            planned.reason = "its line of the list is unsafe or lacks its checksums";
            display.SetRowStatus(row, kTextFailed);
            error = true;
            continue;
        }
        display.SetRowStatus(row, kTextConnecting);
        FetchItem(run, planned, partLeft[static_cast<size_t>(row)]);
        if (planned.verdict != ItemVerdict::Fetched) {
            display.SetRowStatus(row, planned.verdict == ItemVerdict::Rejected &&
                                              run.m_nUpdateMode == UPDATE_MODE_CLIENT
                                          ? kTextUnpackFailed
                                          : kTextFailed);
            error = true;
        } else if (run.m_nUpdateMode == UPDATE_MODE_CLIENT) {
            display.SetRowStatus(row, kTextDone);
        }
        if (planned.verdict != ItemVerdict::DownloadFailed) {
            display.SetBarPos(ProgressBar::Total, row);  // a failed download leaves the bar
        }
    }
    run.m_nCurrent = count;
    return !error;
}
