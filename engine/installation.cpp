/*
 * Holds the installation folder and opens files below it one level at a time from that handle,
 * with StateOf and Md5Of built on OpenFile; Md5Of remembers each list index's result for the run.
 */
#include "engine/installation.h"

#include "engine/checks/file_checksum.h"
#include "engine/checks/read_through.h"
#include "engine/held_file.h"
#include "engine/list/item_digest.h"
#include "engine/install_folders.h"
#include "engine/list/entry_path.h"
#include "engine/list/server_layout.h"
#include "platform/codepage.h"

#include <vector>

bool CInstallation::Open(const std::string& path) {
    m_path = platform::ReplaceChar(path, '/', '\\');
    m_root.Close();
    return m_root.Open(m_path.c_str(), true);
}

const platform::Folder* CInstallation::OpenOrMake() {
    if (!m_root.IsOpen() && !m_root.Open(m_path.c_str(), true)) {
        // A path inside the folder is passed, so the folder itself is among the parents made; the
        // Open that follows decides the outcome.
        platform::CreateParentFolders(m_path + "\\" + layout::kListName);
        if (!m_root.Open(m_path.c_str(), true)) {
            return nullptr;
        }
    }
    return &m_root;
}

bool CInstallation::OpenFile(const std::string& itemPath, platform::File* out) const {
    std::vector<std::string> levels;
    std::string name;
    if (!m_root.IsOpen() || !SplitEntryPath(itemPath, &levels, &name)) {
        return false;
    }
    const platform::Folder* at = &m_root;
    // Level i opens into walked[i % 2] while `at` still points to its parent in the other slot;
    // with {"a","b","c"}, c reuses a's slot once b is open.
    platform::Folder walked[2];
    for (size_t i = 0; i < levels.size(); ++i) {
        platform::Folder& next = walked[i % 2];
        if (!at->OpenFolder(levels[i], &next)) {
            return false;
        }
        at = &next;
    }
    return at->OpenFile(name, platform::File::Mode::ReadDenyWrite, out);
}

bool CInstallation::ReadFile(const std::string& itemPath, size_t limit, std::string* text) const {
    platform::File file;
    return OpenFile(itemPath, &file) && ReadOpenFile(file, limit, text);
}

InstalledState CInstallation::StateOf(const UpdateItem& recorded) const {
    platform::File file;
    if (!OpenFile(recorded.path, &file)) {
        return InstalledState::Missing;
    }
    CItemDigest digest;
    if (!DigestThrough(file, digest)) {
        return InstalledState::Changed;
    }
    return DigestMatchesItem(digest, recorded) ? InstalledState::AsListed : InstalledState::Changed;
}

const std::string& CInstallation::Md5Of(size_t index, const UpdateItem& recorded) {
    auto known = m_md5s.find(index);
    if (known != m_md5s.end()) {
        return known->second;
    }
    // The entry is made before reading, so a failed read is remembered as empty and not retried.
    std::string& md5 = m_md5s[index];
    platform::File file;
    if (!OpenFile(recorded.path, &file) || !Md5OfOpenFile(file, &md5)) {
        md5.clear();
    }
    return md5;
}
