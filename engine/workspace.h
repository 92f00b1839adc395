// The run's temporary folder, held from the start of a run to its end: it is
// opened and checked once (platform::OpenPrivateFolder), and every file of
// the run is made, read, renamed and removed through that handle and the
// handles of the folders below it, never through a path string again.
#pragma once

#include "platform/private_folder.h"

#include <map>
#include <string>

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
    // level that is a link, a file or (without `create`) missing. The folder
    // stays held until the workspace is removed.
    const platform::Folder* FolderOf(const std::string& entryPath, bool create,
                                     std::string* fileName);

    // Removes the folder with everything in it; the workspace is closed.
    bool Remove();

private:
    platform::PrivateFolder m_folder;
    // Folders below the root opened so far, by their levels joined with "\".
    std::map<std::string, platform::Folder> m_levels;
};
