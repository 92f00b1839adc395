#include "engine/update_planning.h"

#include "engine/list/code_list.h"
#include "engine/list/entry_path.h"
#include "engine/list/delta_offers.h"
#include "engine/checks/file_checksum.h"
#include "engine/checks/hex_text.h"
#include "engine/installation.h"
#include "engine/item_archive.h"
#include "engine/list/server_layout.h"
#include "engine/list/item_digest.h"
#include "engine/item_limits.h"
#include "engine/list/line_reader.h"
#include "engine/update_texts.h"
#include "platform/fs.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// All five fields of an entry need under 500 bytes, and the deltas offered
// fit too: a longer line is a line without fields, never held whole.
constexpr size_t kMaxListLine = kListLineLimit;

// The first `checksum.size()` bytes of the installed checksum equal the new
// one: plain equality for two full checksums, and an empty new checksum
// agrees with anything.
bool ChecksumsAgree(const std::string& installed, const std::string& fresh) {
    return installed.compare(0, fresh.size(), fresh) == 0;
}

// The deltas an item to fetch may come as, none larger than the item's
// archive may be (a mirror's all together). A mirror keeps every one the
// list offers within that; a client takes the one made from the file it
// has: a file the installed list records (entry `recorded`), from the MD5
// the list records for it, and only when the file as the install reaches it
// still has that MD5. A line that names any other file learns nothing of it.
void ChooseDeltas(CUpdateRun& run, uint64_t bound, std::string_view line, const size_t* recorded,
                  CInstallation& installation, std::vector<DeltaOffer>* chosen) {
    std::vector<DeltaOffer> offers = ParseDeltaOffers(line);
    if (run.m_nUpdateMode == UPDATE_MODE_SERVER) {
        uint64_t total = 0;
        for (DeltaOffer& offer : offers) {
            if (offer.size <= bound - total) {
                total += offer.size;
                chosen->push_back(std::move(offer));
            }
        }
        return;
    }
    if (!recorded) {
        return;
    }
    const UpdateItem& installed = run.m_arrInstalled[*recorded];
    for (DeltaOffer& offer : offers) {
        if (SameHexText(offer.baseMd5, installed.checksum) && offer.size <= bound &&
            SameHexText(installation.Md5Of(*recorded, installed), installed.checksum)) {
            chosen->push_back(std::move(offer));
            return;
        }
    }
}

}  // namespace

bool IsEntryUsable(const CUpdateRun& run, const UpdateItem& item) {
    return IsSafeEntryPath(item.path) && (!run.m_list.signedList || HasSignedChecksums(item));
}

bool BuildDownloadList(CUpdateRun& run) {
    // The list is the bytes that were fetched and checked, never read again
    // from a file. Counted before anything is read: a list past the bound is
    // damaged (as one that did not unpack whole), and no item is built.
    if (!run.m_list.found) {
        return false;
    }
    int lines = 0;
    {
        CTextLines counting(run.m_list.text);
        std::string_view unused;
        while (lines <= kMaxListEntries && counting.Next(&unused)) {
            ++lines;
        }
    }
    if (lines > kMaxListEntries) {
        run.m_list.check = ListCheck::Damaged;
        return false;
    }
    // The installed list as the install reaches it. Past the bound of a list
    // it is taken as none: every file is fetched again.
    if (!run.m_installation.IsOpen()) {
        run.m_installation.Open(run.m_strInstallPath);  // planned alone, without a run
    }
    std::string installedList;
    if (run.m_installation.ReadFile(std::string("\\") + layout::kListName, kMaxListBytes,
                                    &installedList)) {
        // Counted first: growing a vector of 100,000 items step by step cost
        // more than reading the list twice.
        size_t count = 0;
        CTextLines counting(installedList, kMaxListLine);
        std::string_view line;
        while (counting.Next(&line)) {
            ++count;
        }
        run.m_arrInstalled.reserve(run.m_arrInstalled.size() + count);
        CTextLines installed(installedList, kMaxListLine);
        while (installed.Next(&line)) {
            run.m_arrInstalled.push_back(ParseUpdateItem(std::string(line)));
        }
    }
    // The first installed item of each path, found in constant time. The keys
    // view the paths of m_arrInstalled, which no longer changes.
    std::unordered_map<std::string_view, size_t> firstInstalled;
    firstInstalled.reserve(run.m_arrInstalled.size());
    for (size_t i = 0; i < run.m_arrInstalled.size(); ++i) {
        firstInstalled.emplace(run.m_arrInstalled[i].path, i);
    }

    CTextLines list(run.m_list.text, kMaxListLine);
    IUpdateDisplay& display = run.Display();
    display.SetStatusText(kTextChecking);
    display.SetBarRange16(ProgressBar::Current, lines);
    run.m_arrCodeList.reserve(run.m_arrCodeList.size() + static_cast<size_t>(lines));

    bool fetchedPending = false;
    int rows = 0;
    std::string_view line;
    for (int i = 0; i < lines && list.Next(&line); ++i) {  // never past what was counted
        display.SetBarPos(ProgressBar::Current, i);
        size_t index = run.m_arrCodeList.size();
        run.m_arrCodeList.push_back(ParseUpdateItem(std::string(line)));
        const UpdateItem& item = run.m_arrCodeList[index];  // valid until the next line's push_back
        if (item.path.empty()) {
            continue;  // a blank or heading line names no file: nothing to fetch or copy
        }
        // Under a signed list an entry without its full checksums agrees with
        // nothing (nor is it found fetched): it gets its row, and the worker
        // fails it without asking the server.
        bool usable = IsEntryUsable(run, item);
        auto found = firstInstalled.find(item.path);
        InstalledState onDisk = InstalledState::AsListed;
        if ((usable || !run.m_list.signedList) && found != firstInstalled.end() &&
            ChecksumsAgree(run.m_arrInstalled[found->second].checksum, item.checksum)) {
            // Current as listed; a repair also looks at the file itself.
            if (!run.m_bRepair) {
                continue;
            }
            onDisk = run.m_installation.StateOf(run.m_arrInstalled[found->second]);
            if (onDisk == InstalledState::AsListed) {
                continue;
            }
        }
        RunItem planned;
        planned.entry = index;
        planned.path = item.path;
        planned.size = item.size;
        planned.onDisk = onDisk;
        planned.usable = usable;
        planned.bounds = BoundsOf(run.m_list.signedList, item);
        if (usable && run.m_workspace.HoldsFetched(item, run.m_nUpdateMode == UPDATE_MODE_SERVER)) {
            fetchedPending = true;
            planned.verdict = ItemVerdict::FetchedEarlier;
        } else {
            display.AppendFileRow(item.fileName, item.size, kTextNeedsDownload);
            planned.row = rows++;
            if (usable || !run.m_list.signedList) {
                ChooseDeltas(run, planned.bounds.archive, line,
                             found != firstInstalled.end() ? &found->second : nullptr,
                             run.m_installation, &planned.deltas);
            }
        }
        run.m_result.items.push_back(std::move(planned));
    }
    // Copied once their number is known: grown item by item, the list would
    // hold room for up to twice as many (a whole list, for a new installation).
    run.m_arrDownload.reserve(run.m_arrDownload.size() + static_cast<size_t>(rows));
    for (const RunItem& planned : run.m_result.items) {
        if (planned.row >= 0) {
            run.m_arrDownload.push_back(run.m_arrCodeList[planned.entry]);
        }
    }
    return !run.m_arrDownload.empty() || fetchedPending;
}
