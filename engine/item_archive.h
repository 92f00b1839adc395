// An item's archive as the server serves it and a mirror keeps it: the
// entry's file alone, under its own name, with the listed checksums;
// checked as a whole, or unpacked and checked as it is written.
#pragma once

#include "engine/list/item_digest.h"
#include "engine/list/update_item.h"
#include "platform/folder.h"
#include "platform/fs.h"

#include <cstdint>
#include <string>

// True when `archive` (read from where it stands) is the item's: its one
// file named as the entry's, whose bytes the entry's checksums accept (those
// of them `sums` names: DigestMatchesItem).
bool ArchiveHoldsItem(platform::File& archive, const UpdateItem& item,
                      ItemSums sums = ItemSums::Both);

// Unpacks the item's own file, and nothing else of `archive`, as `name` in
// `folder`, at most `limit` bytes, checked as it is written (no second
// read): true when it arrived whole with the listed checksums. Until then it
// is not there under its name. With `keep`, the file stays open there,
// readable.
bool UnpackItemFile(platform::File& archive, const UpdateItem& item, uint64_t limit,
                    const platform::Folder& folder, const std::string& name,
                    platform::File* keep = nullptr);
