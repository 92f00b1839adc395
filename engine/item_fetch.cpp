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
#include "engine/judge_pool.h"
#include "engine/update_texts.h"
#include "net/download_failure.h"
#include "net/header_text.h"
#include "platform/fs.h"
#include "net/http_downloader.h"

#include <algorithm>
#include <deque>
#include <memory>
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

// A client's archive that arrived: its file is unpacked from it on a helper
// thread while the worker fetches the next item. Everything here is the
// helper's until the worker has waited for it.
struct ArrivedArchive {
    RunItem* planned = nullptr;
    const UpdateItem* item = nullptr;
    std::shared_ptr<const platform::Folder> folder;
    std::string name;  // the file's, in `folder`
    uint64_t unpackedLimit = 0;
    FetchTarget target;
    FetchArrival arrival;
    std::string detail;  // the download's, should reading what it brought fail
    platform::File archive;
    platform::File unpacked;  // held for the install where that saves opening it again
    bool accepted = false;
};

// Unpacks `arrived`'s file from `archive` (its own, or a second fetch's). A
// file left by an earlier run (perhaps read-only) must not block or survive
// the new one.
bool UnpackArrived(ArrivedArchive& arrived, platform::File& archive) {
    arrived.folder->RemoveFile(arrived.name);
    return UnpackItemFile(archive, *arrived.item, arrived.unpackedLimit, *arrived.folder,
                          arrived.name, platform::kHoldsWrittenFiles ? &arrived.unpacked : nullptr);
}

// Once `arrived` was unpacked (or not): its verdict, fetching it once more
// where that may mend a refusal.
void SettleArrived(CUpdateRun& run, ArrivedArchive& arrived) {
    RunItem& planned = *arrived.planned;
    const char* reason = nullptr;
    bool fetchedAgain = false;
    FetchVerdict verdict = SettleArrival(
        run, arrived.target, arrived.arrival, arrived.accepted,
        [&arrived](platform::File& file) { return UnpackArrived(arrived, file); }, &arrived.archive,
        &reason, &planned.transfer, &fetchedAgain);
    if (verdict == FetchVerdict::Failed) {
        planned.transfer.arrived = false;  // what came last is not whole
        planned.detail = fetchedAgain ? LastDownloadDetail(run) : arrived.detail;
        planned.verdict = ItemVerdict::DownloadFailed;
        planned.reason = reason;
        return;
    }
    if (verdict == FetchVerdict::Refused) {
        // The archive stays, as a failed unpacking leaves it.
        planned.verdict = ItemVerdict::Rejected;
        planned.reason = "the archive does not unpack to the file the list names";
        return;
    }
    run.m_workspace.RetireArchive(*arrived.folder, layout::ArchivePath(arrived.item->path),
                                  arrived.target.name, arrived.archive);
    planned.verdict = ItemVerdict::Fetched;
    if (arrived.unpacked.IsOpen()) {
        run.m_workspace.HoldUnpacked(planned.entry, arrived.folder, arrived.name,
                                     std::move(arrived.unpacked));
    }
}

// Fetches one item into its folder of the workspace and moves its verdict
// on: Fetched when it arrived whole, else why not. A client's archive that
// arrived is handed back, to be unpacked and settled (SettleArrived).
std::unique_ptr<ArrivedArchive> FetchItem(CUpdateRun& run, RunItem& planned, bool partLeft) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    auto fail = [&planned](ItemVerdict verdict, const char* reason) {
        planned.verdict = verdict;
        planned.reason = reason;
        return nullptr;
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
        return nullptr;
    }
    FetchTarget target;
    target.folder = folder.get();
    target.name = layout::ArchivePath(name);
    target.serverPath = layout::ServerPath(run.m_strVersion, layout::ArchivePath(item.path));
    target.limit = planned.bounds.archive;
    target.partLeft = deltaFirst ? CArchiveSink::PartLeftIn(*folder, target.name) : partLeft;
    const char* reason = nullptr;
    if (run.m_nUpdateMode == UPDATE_MODE_CLIENT) {
        auto arrived = std::make_unique<ArrivedArchive>();
        arrived->arrival =
            FetchOnce(run, target, false, &arrived->archive, &reason, &planned.transfer);
        if (!arrived->arrival.arrived) {
            planned.detail = LastDownloadDetail(run);
            return fail(ItemVerdict::DownloadFailed, reason);
        }
        planned.transfer.arrived = true;
        arrived->planned = &planned;
        arrived->item = &item;
        arrived->folder = std::move(folder);
        arrived->name = std::move(name);
        arrived->unpackedLimit = planned.bounds.unpacked;
        arrived->target = std::move(target);
        arrived->detail = LastDownloadDetail(run);
        return arrived;
    }
    // A mirror keeps the archive as it is, checked through the handle that
    // wrote it.
    const std::string& archiveName = target.name;
    auto accept = [&item](platform::File& file) { return ArchiveHoldsItem(file, item); };
    platform::File archive;
    FetchVerdict verdict =
        FetchResumable(run, target, accept, &archive, &reason, &planned.transfer);
    if (verdict == FetchVerdict::Failed) {
        planned.detail = LastDownloadDetail(run);
        return fail(ItemVerdict::DownloadFailed, reason);
    }
    planned.transfer.arrived = true;
    if (verdict == FetchVerdict::Refused) {
        // Not what the list names: never mirrored, fetched again next time.
        folder->RemoveOpenFile(archive, archiveName);
        return fail(ItemVerdict::Rejected, "the archive is not the file the list names");
    }
    planned.verdict = ItemVerdict::Fetched;
    FetchMirrorDeltas(run, planned, *folder, name);
    return nullptr;
}

// The most items fetched whose verdicts wait (most of them archives being
// unpacked) while the worker fetches the next: enough to even out items that
// take long to fetch and items that take long to unpack.
constexpr size_t kUnpackAhead = 8;

// A file smaller than this is unpacked by the worker itself: handing it over
// would cost more than it saves.
constexpr int32_t kUnpackAsideFrom = 64 * 1024;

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
    auto showVerdict = [&](const RunItem& planned) {
        int row = planned.row;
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
    };
    // Archives are unpacked on a helper, in the order they arrived, while
    // the next items are fetched. The rows show the verdicts in their order,
    // each once the worker has it: an item fetched otherwise (a delta, a
    // failure) waits behind those before it. At most kUnpackAhead wait.
    struct InFlight {
        RunItem* planned;
        std::unique_ptr<ArrivedArchive> archive;  // none: settled as it was fetched
        bool helped;                              // unpacked on the helper...
        size_t job;                               // ...as the job-th archive it took
    };
    std::deque<InFlight> inFlight;
    CJudgePool unpacking(1);  // after: its thread ends before what it unpacks goes
    size_t jobs = 0;          // archives handed to the helper
    auto unpacked = [&](const InFlight& item) {
        return !item.helped || item.job < jobs - unpacking.Left();  // one thread: in order
    };
    // Settles the items in flight that are unpacked already, from the
    // first, waiting for the first while more than `keep` are in flight.
    auto settle = [&](size_t keep) {
        while (!inFlight.empty()) {
            InFlight& first = inFlight.front();
            if (!unpacked(first)) {
                if (inFlight.size() <= keep) {
                    return;
                }
                unpacking.WaitUntilLeft(jobs - first.job - 1);
            }
            if (first.archive) {
                SettleArrived(run, *first.archive);
            }
            showVerdict(*first.planned);
            inFlight.pop_front();
        }
    };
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
        // Entry paths that differ only in letter case name one file on Windows.
        bool sameFile = std::any_of(inFlight.begin(), inFlight.end(), [&](const InFlight& item) {
            return item.archive && http_text::EqualsNoCase(item.planned->path, planned.path);
        });
        if (sameFile) {
            settle(0);  // its file is done with before another takes its name
        }
        std::unique_ptr<ArrivedArchive> archive =
            FetchItem(run, planned, partLeft[static_cast<size_t>(row)]);
        ArrivedArchive* next = archive.get();
        bool helped =
            next && next->item->size >= kUnpackAsideFrom &&
            unpacking.Add([next] { return UnpackArrived(*next, next->archive); }, &next->accepted);
        if (next && !helped) {
            next->accepted = UnpackArrived(*next, next->archive);  // small, or no helper
        }
        inFlight.push_back({&planned, std::move(archive), helped, helped ? jobs++ : 0});
        settle(kUnpackAhead);
    }
    settle(0);
    run.m_nCurrent = count;
    return !error;
}
