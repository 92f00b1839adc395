// Fetching the items: each planned archive is downloaded into its folder of
// the workspace and, in client mode, its one file unpacked and checked as it
// is written; in server mode the archive itself is checked.
#include "engine/archive_sink.h"
#include "engine/entry_path.h"
#include "engine/item_digest.h"
#include "engine/server_layout.h"
#include "engine/update_planning.h"
#include "engine/update_stages.h"
#include "engine/update_texts.h"
#include "net/download_failure.h"
#include "sys/archive_entry.h"
#include "sys/unzipper.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// An item's unpacked file: its listed size (and a little) when a signed list
// gives one, otherwise this.
constexpr uint64_t kMaxUnpackedItem = 1ull << 30;
constexpr uint64_t kUnpackSlack = 64 << 10;
// An item's archive: its listed size and zip's overhead when a signed list
// gives one, this otherwise.
constexpr uint64_t kMaxItemArchive = 1ull << 30;
constexpr uint64_t kArchiveOverhead = 64 << 10;

// The bytes an item's archive may hold: a deflated file is at most a
// little larger than the file (stored blocks), plus the zip's headers.
uint64_t ArchiveLimitOf(const CUpdateRun& run, const UpdateItem& item) {
    if (!run.m_bSignedList || item.size <= 0) {
        return kMaxItemArchive;
    }
    uint64_t size = static_cast<uint64_t>(item.size);
    return size + size / 64 + kArchiveOverhead;
}

// The bytes an item's archive may unpack to.
uint64_t UnpackLimitOf(const CUpdateRun& run, const UpdateItem& item) {
    return run.m_bSignedList && item.size > 0 ? static_cast<uint64_t>(item.size) + kUnpackSlack
                                              : kMaxUnpackedItem;
}

std::string ServerPathOf(const CUpdateRun& run, const UpdateItem& item) {
    return run.m_strVersion + item.path + layout::kArchiveSuffix;
}

// The URL a part of an archive was fetched from: held bytes of another
// server, port or version are never resumed.
std::string UrlOf(const CUpdateRun& run, const std::string& serverPath) {
    return "http://" + run.m_strHost + ":" + std::to_string(run.m_nPort) + "/" + serverPath;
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
    const platform::Folder* folder = run.m_workspace.FolderOf(item.path, true, &name);
    if (!folder) {
        return fail(ItemVerdict::DownloadFailed,
                    "its folder in the workspace is not the run's own");
    }
    std::string archiveName = name + layout::kArchiveSuffix;
    std::string serverPath = ServerPathOf(run, item);
    CHttpDownloader& downloader = DownloaderOf(run);
    // The archive is read, and removed, through the handle that wrote it.
    platform::File archive;
    CArchiveSink sink(*folder, archiveName, UrlOf(run, serverPath));
    uint64_t limit = ArchiveLimitOf(run, item);
    ResumePoint point = partLeft ? sink.TakeOverPart(limit) : ResumePoint();
    downloader.SetBodyLimit(limit);
    if (!downloader.DownloadTo(sink, serverPath.c_str(), &point)) {
        sink.Leave(point);
        return fail(ItemVerdict::DownloadFailed, DownloadFailureName(downloader.LastFailure()));
    }
    if (!sink.Finish(&archive) || !archive.Seek(0, SEEK_SET)) {
        return fail(ItemVerdict::DownloadFailed, "the downloaded archive cannot be read");
    }
    // An archive put together from held bytes and the rest is checked as a
    // whole one is; when it fails, the held bytes may be what is wrong (a
    // part spoilt on the disk, a server that changed the file without
    // changing its validator), so it is fetched once more, whole.
    if (sink.Pieced() && !ArchiveMatchesItem(archive, item)) {
        folder->RemoveOpenFile(archive, archiveName);
        CArchiveSink whole(*folder, archiveName, UrlOf(run, serverPath));
        downloader.SetBodyLimit(limit);
        ResumePoint fresh;
        if (!downloader.DownloadTo(whole, serverPath.c_str(), &fresh)) {
            whole.Leave(fresh);
            return fail(ItemVerdict::DownloadFailed, DownloadFailureName(downloader.LastFailure()));
        }
        if (!whole.Finish(&archive) || !archive.Seek(0, SEEK_SET)) {
            return fail(ItemVerdict::DownloadFailed, "the downloaded archive cannot be read");
        }
    } else if (sink.Pieced() && !archive.Seek(0, SEEK_SET)) {
        return fail(ItemVerdict::DownloadFailed, "the downloaded archive cannot be read");
    }
    if (run.m_nUpdateMode == UPDATE_MODE_SERVER) {
        if (ArchiveMatchesItem(archive, item)) {
            planned.verdict = ItemVerdict::Fetched;
            return;
        }
        // Not what the list names: never mirrored, fetched again next time.
        folder->RemoveOpenFile(archive, archiveName);
        return fail(ItemVerdict::Rejected, "the archive is not the file the list names");
    }
    // A file left by an earlier run (perhaps read-only) must not block or
    // survive the new one.
    folder->RemoveFile(name);
    if (!UnpackItem(run, item, archive, *folder, name)) {
        // The archive stays, as a failed unpacking leaves it.
        return fail(ItemVerdict::Rejected,
                    "the archive does not unpack to the file the list names");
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
    // What follows, so the client can ask ahead; an archive an earlier run
    // left a part of is asked for from there, on a connection of its own.
    std::vector<bool> partLeft(run.m_arrDownload.size(), false);
    std::vector<std::pair<std::string, std::string>> ahead;
    for (size_t i = 0; i < run.m_arrDownload.size(); ++i) {
        const UpdateItem& item = run.m_arrDownload[i];
        if (!IsEntryUsable(run, item)) {
            continue;
        }
        std::string name;
        const platform::Folder* folder = run.m_workspace.FolderOf(item.path, false, &name);
        partLeft[i] = folder && CArchiveSink::PartLeftIn(*folder, name + layout::kArchiveSuffix);
        if (!partLeft[i]) {
            ahead.emplace_back(item.path + layout::kArchiveSuffix, ServerPathOf(run, item));
        }
    }
    DownloaderOf(run).PlanDownloads(ahead);
    // The items with a row, in the order of their rows.
    for (RunItem& planned : run.m_result.items) {
        if (planned.row < 0) {
            continue;
        }
        int row = run.m_nCurrent = planned.row;
        const UpdateItem& item = run.m_arrDownload[static_cast<size_t>(row)];
        display.ShowRow(row);
        if (!IsEntryUsable(run, item)) {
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
