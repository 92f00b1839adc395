/*
 * Checks or unpacks an item's file from its archive entry by feeding the entry's bytes to a
 * CItemDigest judged with DigestMatchesItem. ArchiveHoldsItem only reads the entry; UnpackItemFile
 * writes it into the folder and lets its accept callback decide on the digest.
 */
#include "engine/item_archive.h"

#include "engine/list/entry_path.h"
#include "engine/list/item_digest.h"
#include "sys/archive_entry.h"
#include "sys/unzipper.h"

bool ArchiveHoldsItem(platform::File& archive, const UpdateItem& item, ItemSums sums) {
    CItemDigest digest(CItemDigest::Digesting::AsideWhenLong, sums);
    bool whole = ReadArchiveEntry(
        archive, EntryFileName(item.path),
        [&](const void* data, size_t size) {
            digest.Update(data, size);
            return true;
        },
        nullptr);
    // A read that stopped early fails even when the digest would match.
    return whole && DigestMatchesItem(digest, item);
}

bool UnpackItemFile(platform::File& archive, const UpdateItem& item, uint64_t limit,
                    const platform::Folder& folder, const std::string& name, platform::File* keep) {
    CItemDigest digest;
    UnzipOptions options;
    options.sizeLimit = limit;
    options.keep = keep;
    options.sink = [&digest](const UnzipFileInfo& info, const void* data, size_t size) {
        digest.Expect(info.dwUncompressedSize);  // only the first call's counts
        digest.Update(data, size);
    };
    options.accept = [&](const UnzipFileInfo&) { return DigestMatchesItem(digest, item); };
    // Only the Written outcome counts as success.
    return UnpackArchiveEntry(archive, EntryFileName(item.path), folder, name, options) ==
           EntryUnpack::Written;
}
