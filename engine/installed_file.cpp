/*
 * Opens installation files for reading from a root folder opened at the first call, walking one
 * OpenFolder per level; the root is tried once, so if that fails every later Open returns false.
 */
#include "engine/installed_file.h"

#include "engine/install_folders.h"
#include "platform/codepage.h"

#include <vector>

bool CInstalledFiles::Open(const std::string& itemPath, platform::File* out) {
    if (!m_tried) {
        m_tried = true;
        // The installation's own folder may be a link of the administrator's.
        std::string root = platform::ReplaceChar(m_installPath, '/', '\\');
        m_root.Open(root.c_str(), true);
    }
    std::vector<std::string> levels;
    std::string name;
    if (!m_root.IsOpen() || !SplitItemPath(itemPath, &levels, &name)) {
        return false;
    }
    const platform::Folder* at = &m_root;
    // Each level reuses the slot its grandparent held.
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
