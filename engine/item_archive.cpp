#include "engine/item_archive.h"

#include "engine/list/entry_path.h"
#include "engine/list/item_digest.h"
#include "sys/archive_entry.h"

bool ArchiveHoldsItem(platform::File& archive, const UpdateItem& item) {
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
