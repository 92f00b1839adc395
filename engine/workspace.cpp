#include "engine/workspace.h"

#include "engine/entry_path.h"

#include <utility>
#include <vector>

bool CWorkspace::Open(const std::string& path, std::string* reason) {
    m_levels.clear();
    return platform::OpenPrivateFolder(path.c_str(), &m_folder, reason);
}

const platform::Folder* CWorkspace::FolderOf(const std::string& entryPath, bool create,
                                             std::string* fileName) {
    std::vector<std::string> levels = EntryPathLevels(entryPath);
    if (levels.empty() || !IsOpen()) {
        return nullptr;
    }
    *fileName = levels.back();
    levels.pop_back();
    const platform::Folder* folder = &m_folder.folder;
    std::string key;
    for (const std::string& level : levels) {
        key += key.empty() ? level : "\\" + level;
        auto found = m_levels.find(key);
        if (found == m_levels.end()) {
            platform::Folder opened;
            bool ok = create ? folder->OpenOrCreateFolder(level, &opened)
                             : folder->OpenFolder(level, &opened);
            if (!ok) {
                return nullptr;
            }
            found = m_levels.emplace(key, std::move(opened)).first;
        }
        folder = &found->second;
    }
    return folder;
}

bool CWorkspace::Remove() {
    if (!IsOpen()) {
        return false;
    }
    // What the run put there goes through the handle it holds: its name in
    // the parent may stand for another folder by now (POSIX lets a folder be
    // renamed while it is open), whose content is not the run's to remove.
    m_levels.clear();
    std::vector<platform::DirEntry> entries;
    bool emptied = m_folder.folder.List(&entries);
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
