// What one update run did: how it ended, and for each entry of the new list
// it acted on, what became of it and why. The planning makes the items, the
// stages move each item's verdict on, and callers (the console updater, the
// tests) read the outcome here instead of from the texts shown.
#pragma once

#include "engine/item_limits.h"
#include "engine/list/delta_offers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a run ended.
enum class UpdateOutcome {
    Completed,        // installed, the new list recorded, the temporary folder gone
    NothingToUpdate,  // the installation already matches the list
    ListNotFound,     // the update list could not be fetched or unpacked, or is damaged
    ListNotTrusted,   // its signature or what it claims does not hold (run.m_list.check)
    DownloadErrors,   // an item failed to download, unpack or verify; nothing installed
    Cancelled,        // the user would not close the suite; nothing installed
    InstallFailed,    // a file could not be put into the installation; list not recorded
    Planned,          // stopped after the planning, as the caller asked: nothing fetched
};

// Where an item stands. The first two are the planning's; the stages move
// an item on from there, and a failed item keeps its reason.
enum class ItemVerdict : uint8_t {
    ToFetch,         // its archive is to be downloaded; it has a row of the file list
    FetchedEarlier,  // the workspace holds it, checked: installed without a download
    Fetched,         // downloaded and checked by this run
    Unusable,        // its line is unsafe or lacks the checksums a signed list needs
    DownloadFailed,  // the transfer did not complete
    Rejected,        // what arrived is not what the list names
    Installed,       // in the installation, checked where it landed
    InstallFailed,   // could not be put in place
};

// The reason of an item that failed only because the process could open no
// more files at that moment: nothing is said of the item or its folders.
constexpr char kReasonTooManyOpen[] = "too many files were open at once to go on with it";

// True for an item that failed, at whatever stage.
inline bool IsFailure(ItemVerdict verdict) {
    return verdict == ItemVerdict::Unusable || verdict == ItemVerdict::DownloadFailed ||
           verdict == ItemVerdict::Rejected || verdict == ItemVerdict::InstallFailed;
}

// The file of an entry the installed list records, as a repair finds it.
enum class InstalledState : uint8_t {
    AsListed,  // not checked, or as the installed list records it
    Missing,   // not in the installation
    Changed,   // its checksum is not the one recorded (changed by hand, or damaged)
};

// What the transfers of one item brought in this run.
struct TransferFacts {
    uint64_t received = 0;     // body bytes received by this run, deltas tried included
    uint64_t resumedFrom = 0;  // 0, or the byte a held part was gone on from
    bool arrived = false;  // its archive came whole (checked or not), or it was built from a delta
    uint64_t deltaBytes = 0;  // the size of the delta it was built from, or of those a mirror keeps
};

// One entry of the new list the run acts on, with its own facts.
struct RunItem {
    size_t entry = 0;  // its line in m_arrCodeList
    std::string path;  // as the list names it, beginning with "\"
    int32_t size = 0;  // the file's listed size
    int row = -1;      // its row of the file list (its index in m_arrDownload); -1: none
    ItemVerdict verdict = ItemVerdict::ToFetch;
    ItemBounds bounds;  // how large what is fetched for it may be
    // The planning's word on its line: a safe path, and under a signed list
    // its checksums. An item that is not is never asked for nor written.
    bool usable = true;
    const char* reason = nullptr;  // for a failure: what failed, in words for a log
    // The deltas to try: a client's the one whose base is the installed
    // file; a mirror's every one the list offers.
    std::vector<DeltaOffer> deltas;
    bool viaDelta = false;  // it came as a delta, not as its archive
    // For a failed download: its URL and the server's status line, when one came.
    std::string detail;
    // What a repair found of the installed file the installed list records.
    InstalledState onDisk = InstalledState::AsListed;
    TransferFacts transfer;  // what its transfers brought in this run
};

// What the run's downloads came to, summed over its items.
struct FetchTally {
    int items = 0;                // fetched by this run
    int deltaItems = 0;           // of them, as deltas
    uint64_t bytes = 0;           // body bytes of archives and deltas received by this run
    uint64_t deltaBytes = 0;      // of them, deltas
    uint64_t deltaFileBytes = 0;  // the listed sizes of the files that came as deltas
};

struct RunResult {
    UpdateOutcome outcome = UpdateOutcome::ListNotFound;
    std::vector<RunItem> items;  // in the order of the list

    // What the run's downloads came to.
    FetchTally Fetched() const;
    // Why the temporary folder could not be made the run's own; empty when it was.
    std::string workspaceProblem;
    // A completed run's temporary folder that could not be emptied and
    // removed (engine form); empty when it went.
    std::string workspaceLeft;
};
