// An item's archive as the server serves it and a mirror keeps it: the
// entry's file alone, under its own name, with the listed checksums.
#pragma once

#include "engine/list/update_item.h"
#include "platform/fs.h"

// True when `archive` (read from where it stands) is the item's: its one
// file named as the entry's, whose bytes the entry's checksums accept.
bool ArchiveHoldsItem(platform::File& archive, const UpdateItem& item);
