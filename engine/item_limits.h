// How large what is fetched for an item may be: bounds taken from the
// list's size when a signed list vouches for it, fixed ones otherwise.
#pragma once

#include "engine/list/update_item.h"

#include <cstdint>

// An item's unpacked file: its listed size (and a little) when a signed list
// gives one, otherwise this.
constexpr uint64_t kMaxUnpackedItem = 1ull << 30;
constexpr uint64_t kUnpackSlack = 64 << 10;
// An item's archive: its listed size and zip's overhead when a signed list
// gives one, this otherwise.
constexpr uint64_t kMaxItemArchive = 1ull << 30;
constexpr uint64_t kArchiveOverhead = 64 << 10;

struct ItemBounds {
    // The bytes its archive may hold (its deltas, too, each and, for a
    // mirror, together): a deflated file is at most a little larger than
    // the file (stored blocks), plus the zip's headers.
    uint64_t archive = kMaxItemArchive;
    // The bytes its archive or delta may make of it.
    uint64_t unpacked = kMaxUnpackedItem;
};

// The bounds of `item` of a list that is signed or not.
inline ItemBounds BoundsOf(bool signedList, const UpdateItem& item) {
    ItemBounds bounds;
    if (signedList && item.size > 0) {
        uint64_t size = static_cast<uint64_t>(item.size);
        bounds.archive = size + size / 64 + kArchiveOverhead;
        bounds.unpacked = size + kUnpackSlack;
    }
    return bounds;
}
