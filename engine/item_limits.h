// How large what is fetched for an item may be: bounds taken from the
// list's size when a signed list vouches for it, fixed ones otherwise.
#pragma once

#include "engine/list/update_item.h"
#include "engine/update_run.h"

#include <cstdint>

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
inline uint64_t ArchiveLimitOf(const CUpdateRun& run, const UpdateItem& item) {
    if (!run.m_bSignedList || item.size <= 0) {
        return kMaxItemArchive;
    }
    uint64_t size = static_cast<uint64_t>(item.size);
    return size + size / 64 + kArchiveOverhead;
}

// The bytes an item's archive may unpack to.
inline uint64_t UnpackLimitOf(const CUpdateRun& run, const UpdateItem& item) {
    return run.m_bSignedList && item.size > 0 ? static_cast<uint64_t>(item.size) + kUnpackSlack
                                              : kMaxUnpackedItem;
}
