#include "engine/workspace.h"

#include "engine/list/entry_path.h"
#include "engine/checks/file_checksum.h"
#include "engine/item_archive.h"
#include "engine/list/item_digest.h"
#include "engine/list/server_layout.h"

#include <algorithm>
#include <utility>
#include <vector>

bool CWorkspace::Open(const std::string& path, std::string* reason) {
    m_levels.clear();
    m_unpacked.clear();
    m_retired.clear();
    return platform::OpenPrivateFolder(path.c_str(), &m_folder, reason);
}

std::shared_ptr<const platform::Folder> CWorkspace::FolderOf(const std::string& entryPath,
                                                             bool create, std::string* fileName) {
    std::vector<std::string> levels = EntryPathLevels(entryPath);
    if (levels.empty() || !IsOpen()) {
        return nullptr;
    }
    *fileName = levels.back();
    levels.pop_back();
    // The root is held for the workspace's life: shared without ownership.
    std::shared_ptr<const platform::Folder> folder(std::shared_ptr<void>(), &m_folder.folder);
    if (levels.empty()) {
        return folder;
    }
    std::vector<std::string> keys;
    for (const std::string& level : levels) {
        keys.push_back(keys.empty() ? level : keys.back() + "\\" + level);
    }
    // The deepest level held starts the walk.
    size_t next = 0;
    for (size_t depth = keys.size(); depth > 0 && next == 0; --depth) {
        auto held = std::find_if(m_levels.begin(), m_levels.end(),
                                 [&](const Held& h) { return h.key == keys[depth - 1]; });
        if (held != m_levels.end()) {
            m_levels.splice(m_levels.begin(), m_levels, held);
            folder = held->folder;
            next = depth;
        }
    }
    for (; next < levels.size(); ++next) {
        auto opened = std::make_shared<platform::Folder>();
        bool ok = create ? folder->OpenOrCreateFolder(levels[next], opened.get())
                         : folder->OpenFolder(levels[next], opened.get());
        if (!ok) {
            return nullptr;
        }
        folder = std::move(opened);
        m_levels.push_front({keys[next], folder});
        if (m_levels.size() > kHeldFolders) {
            m_levels.pop_back();  // still open while someone uses it
        }
    }
    return folder;
}

bool CWorkspace::HoldUnpacked(size_t entry, std::shared_ptr<const platform::Folder> folder,
                              std::string name, platform::File file) {
    if (!folder || !file.IsOpen() || m_unpacked.size() >= kHeldUnpacked) {
        return false;
    }
    m_unpacked[entry] = Unpacked{std::move(folder), std::move(name), std::move(file)};
    return true;
}

CWorkspace::Unpacked* CWorkspace::HeldUnpacked(size_t entry) {
    auto found = m_unpacked.find(entry);
    return found != m_unpacked.end() && found->second.file.IsOpen() ? &found->second : nullptr;
}

void CWorkspace::RetireArchive(const platform::Folder& folder, const std::string& entryPath,
                               const std::string& name, platform::File& archive) {
    if (platform::kRemovesClosedFilesByName && m_retired.size() < kRetiredArchives &&
        archive.Empty() && archive.Close()) {
        m_retired.push_back(entryPath);
        return;
    }
    folder.RemoveOpenFile(archive, name);
}

void CWorkspace::RemoveRetiredArchives() {
    for (const std::string& path : m_retired) {
        std::string name;
        if (std::shared_ptr<const platform::Folder> folder = FolderOf(path, false, &name)) {
            folder->RemoveFile(name);
        }
    }
    m_retired.clear();
}

bool CWorkspace::Remove() {
    if (!IsOpen()) {
        return false;
    }
    m_retired.clear();  // removed with the rest below
    // The unpacked files held go through their handles first: the walk
    // below could not open them while they are held.
    bool emptied = true;
    for (auto& [entry, unpacked] : m_unpacked) {
        emptied = unpacked.folder->RemoveOpenFile(unpacked.file, unpacked.name) && emptied;
    }
    m_unpacked.clear();
    // What the run put there goes through the handle it holds: its name in
    // the parent may stand for another folder by now (POSIX lets a folder be
    // renamed while it is open), whose content is not the run's to remove.
    m_levels.clear();
    std::vector<platform::DirEntry> entries;
    emptied = m_folder.folder.List(&entries) && emptied;
    for (const platform::DirEntry& entry : entries) {
        emptied = (entry.directory ? m_folder.folder.RemoveTree(entry.name)
                                   : m_folder.folder.RemoveFile(entry.name)) &&
                  emptied;
    }
    // A held folder cannot be removed on Windows: the handle goes first.
    m_folder.folder.Close();
    // Only an empty folder is removed by its name.
    platform::Folder named;
    std::vector<platform::DirEntry> left;
    bool removed = emptied && m_folder.parent.OpenFolder(m_folder.name, &named) &&
                   named.List(&left) && left.empty();
    named.Close();
    removed = removed && m_folder.parent.RemoveTree(m_folder.name);
    m_folder.parent.Close();
    return removed;
}

bool CWorkspace::HoldsFetched(const UpdateItem& item, bool archive) {
    // Nothing outside the temporary folder is ever opened for a list entry,
    // and nothing in it but through the folders the run holds.
    std::string name;
    std::shared_ptr<const platform::Folder> folder = FolderOf(item.path, false, &name);
    platform::File file;
    if (!folder || !folder->OpenFile(archive ? layout::ArchivePath(name) : name,
                                     platform::File::Mode::ReadDenyWrite, &file)) {
        return false;
    }
    if (archive) {
        // A mirror keeps archives: an unpacked file left by a client run
        // never stands in for one.
        return HasFullChecksum(item) && ArchiveHoldsItem(file, item);
    }
    std::string checksum;
    return Md5OfOpenFile(file, &checksum) && checksum == item.checksum;
}
