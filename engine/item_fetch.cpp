// Fetching the items: each planned archive is downloaded into its folder of
// the workspace and, in client mode, its one file unpacked and checked as it
// is written; in server mode the archive itself is checked.
#include "engine/download_reason.h"
#include "engine/item_delta.h"
#include "engine/item_limits.h"
#include "engine/run_result.h"
#include "engine/resumable_fetch.h"
#include "engine/list/entry_path.h"
#include "engine/list/item_digest.h"
#include "engine/list/server_layout.h"
#include "engine/update_planning.h"
#include "engine/item_fetch.h"
#include "engine/update_texts.h"
#include "net/download_failure.h"
#include "platform/fs.h"
#include "sys/archive_entry.h"
#include "sys/unzipper.h"
#include "net/http_downloader.h"

#include <string>
#include <utility>
#include <vector>

namespace {

std::string ServerPathOf(const CUpdateRun& run, const UpdateItem& item) {
    return run.m_strVersion + item.path + layout::kArchiveSuffix;
}

// Unpacks the item's own file, and nothing else of its archive, as `name` in
// `folder`, checked as it is written (no second read): true when it arrived
// whole with the listed checksums. Until then it is not there under its name.
bool UnpackItem(const CUpdateRun& run, const UpdateItem& item, platform::File& archive,
                const platform::Folder& folder, const std::string& name) {
    CItemDigest digest;
    UnzipOptions options;
    options.sizeLimit = UnpackLimitOf(run, item);
    options.sink = [&digest](const UnzipFileInfo&, const void* data, size_t size) {
        digest.Update(data, size);
    };
    options.accept = [&](const UnzipFileInfo&) { return DigestMatchesItem(digest, item); };
    return UnpackArchiveEntry(archive, EntryFileName(item.path), folder, name, options) ==
           EntryUnpack::Written;
}

// A fetched archive holds the entry's file, alone, with the listed checksum.
bool ArchiveMatchesItem(platform::File& archive, const UpdateItem& item) {
    CItemDigest digest;
    bool whole = ReadArchiveEntry(
        archive, EntryFileName(item.path),
        [&](const void* data, size_t size) {
            digest.Update(data, size);
            return true;
        },
        nullptr);
    return whole && DigestMatchesItem(digest, item);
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
    std::string archiveName = name + layout::kArchiveSuffix;
    std::string serverPath = ServerPathOf(run, item);
    // The archive is read, and removed, through the handle that wrote it. A
    // server keeps it as it is; a client unpacks its file, and a file left by
    // an earlier run (perhaps read-only) must not block or survive the new one.
    bool server = run.m_nUpdateMode == UPDATE_MODE_SERVER;
    auto accept = [&](platform::File& file) {
        if (server) {
            return ArchiveMatchesItem(file, item);
        }
        folder->RemoveFile(name);
        return UnpackItem(run, item, file, *folder, name);
    };
    platform::File archive;
    const char* reason = nullptr;
    FetchVerdict verdict =
        FetchResumable(run, *folder, archiveName, serverPath, ArchiveLimitOf(run, item),
                       deltaFirst ? CArchiveSink::PartLeftIn(*folder, archiveName) : partLeft,
                       false, accept, &archive, &reason, &planned.transfer);
    if (verdict == FetchVerdict::Failed) {
        planned.detail = LastDownloadDetail(run);
        return fail(ItemVerdict::DownloadFailed, reason);
    }
    ++run.m_result.fetched.items;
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
    folder->RemoveOpenFile(archive, archiveName);
    planned.verdict = ItemVerdict::Fetched;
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
        const UpdateItem& item = run.m_arrDownload[static_cast<size_t>(planned.row)];
        bool delta = run.m_nUpdateMode == UPDATE_MODE_CLIENT && !planned.deltas.empty();
        std::string listPath = delta ? layout::DeltaPath(item.path, planned.deltas[0].baseMd5)
                                     : item.path + layout::kArchiveSuffix;
        std::string name;
        std::shared_ptr<const platform::Folder> folder =
            run.m_workspace.FolderOf(listPath, false, &name);
        bool left = folder && CArchiveSink::PartLeftIn(*folder, name);
        partLeft[static_cast<size_t>(planned.row)] = left;
        if (!left) {
            ahead.emplace_back(listPath, run.m_strVersion + listPath);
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
