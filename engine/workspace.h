// The run's temporary folder, held from the start of a run to its end: it is
// opened and checked once (platform::OpenPrivateFolder), and every file of
// the run is made, read, renamed and removed through that handle and the
// handles of the folders below it, never through a path string again.
#pragma once

#include "engine/list/update_item.h"
#include "platform/private_folder.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CWorkspace {
public:
    CWorkspace() = default;
    CWorkspace(const CWorkspace&) = delete;
    CWorkspace& operator=(const CWorkspace&) = delete;

    // Makes `path` (engine form) the run's own folder and holds it. False,
    // with `reason` naming the folder and what is in the way, when no folder
    // of the run's own could be had.
    bool Open(const std::string& path, std::string* reason);
    bool IsOpen() const { return m_folder.folder.IsOpen(); }
    const platform::Folder& Root() const { return m_folder.folder; }
    // Where the folder is (it may be elsewhere than asked, see OpenPrivateFolder).
    const std::string& Path() const { return m_folder.path; }

    // The folder of an update list path's file (IsSafeEntryPath), opened
    // level by level without following a link, the missing levels made when
    // `create`; `fileName` gets the file's name. Null for an unsafe path, a
    // level that is a link, a file or (without `create`) missing, or when
    // the process may open no more files (platform::LastErrorIsTooManyOpen
    // then tells so). The folder stays open while the caller keeps it.
    //
    // Only the last few folders asked for are kept open between calls: a
    // release may have thousands, and each open folder takes one of the
    // process's limited descriptors. Another is reached again from the
    // deepest folder still held on its way, one level at a time, never by a
    // path.
    std::shared_ptr<const platform::Folder> FolderOf(const std::string& entryPath, bool create,
                                                     std::string* fileName);

    // True when the workspace holds the (usable) entry's file, fetched by an
    // earlier run, with its checksum (compared upper-cased): a mirror's
    // `archive`, holding the file with the listed checksums; a client's
    // unpacked file (its SHA-256 is checked where it is installed, not read
    // twice for it here). False when the file is missing, cannot be opened
    // or cannot be read through.
    bool HoldsFetched(const UpdateItem& item, bool archive);

    // How many folders below the root the workspace keeps open at most.
    static constexpr size_t kHeldFolders = 16;

    // A file the run unpacked, held open from its writing (see
    // platform::kHoldsWrittenFiles): installed by reading it, and removed by
    // deleting it, through the handle that wrote it, with no second open of
    // its name to check.
    struct Unpacked {
        std::shared_ptr<const platform::Folder> folder;
        std::string name;
        platform::File file;  // readable, no one else's to open meanwhile
    };
    // The most unpacked files held at once; later ones are closed and
    // opened again by name.
    static constexpr size_t kHeldUnpacked = 65536;
    // Holds the list entry `entry`'s unpacked file. False (the file closed,
    // and left where it is) when the workspace holds as many as it may.
    bool HoldUnpacked(size_t entry, std::shared_ptr<const platform::Folder> folder,
                      std::string name, platform::File file);
    // The entry's unpacked file held open, or null.
    Unpacked* HeldUnpacked(size_t entry);
    // Closes the unpacked files held; they stay in the folder.
    void ReleaseUnpacked() { m_unpacked.clear(); }

    // Removes the archive of an item whose file was unpacked from it. Where a
    // closed file is removed by its name anyway
    // (platform::kRemovesClosedFilesByName), the archive is emptied now (its
    // space goes back at once) and its name removed by RemoveRetiredArchives,
    // after the run has made its files: ext4 without a journal looks for
    // each new file's inode past every inode freed in the last minute, so a
    // removal between every two files made costs time that grows with their
    // number. Elsewhere it is removed at once, through its handle.
    void RetireArchive(const platform::Folder& folder, const std::string& entryPath,
                       const std::string& name, platform::File& archive);
    // Removes the emptied archives (their list paths are kept, not their
    // folders, which would take a descriptor each).
    void RemoveRetiredArchives();
    // The most emptied archives waiting; later ones are removed at once.
    static constexpr size_t kRetiredArchives = 65536;

    // Removes the folder with everything in it; the workspace is closed.
    bool Remove();

private:
    platform::PrivateFolder m_folder;
    struct Held {
        std::string key;  // its levels below the root, joined with "\"
        std::shared_ptr<const platform::Folder> folder;
    };
    // The folders held, the one used last first.
    std::list<Held> m_levels;
    std::unordered_map<size_t, Unpacked> m_unpacked;  // by list entry
    std::vector<std::string> m_retired;               // list paths of emptied archives
};
