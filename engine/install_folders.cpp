#include "engine/install_folders.h"

#include "platform/codepage.h"

bool SplitItemPath(std::string_view path, std::vector<std::string>* folders, std::string* name) {
    folders->clear();
    name->clear();
    std::string local = platform::ReplaceChar(path, '/', '\\');
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t cut = platform::FindChar(local, '\\', start);
        size_t end = cut == std::string::npos ? local.size() : cut;
        if (end > start) {
            parts.push_back(local.substr(start, end - start));
            if (!platform::IsOneLevelName(parts.back())) {
                return false;
            }
        }
        if (cut == std::string::npos) {
            break;
        }
        start = cut + 1;
    }
    // "\program\" names a folder, not a file.
    if (parts.empty() ||
        (!local.empty() && platform::FindLastChar(local, '\\') == local.size() - 1)) {
        return false;
    }
    *name = std::move(parts.back());
    parts.pop_back();
    *folders = std::move(parts);
    return true;
}

const platform::Folder* InstallFolders::Reach(const platform::Folder& root,
                                              const std::vector<std::string>& levels) {
    if (m_root != &root || m_rootState != root.state()) {
        Clear();
        m_root = &root;
        m_rootState = root.state();
    }
    size_t same = 0;
    while (same < m_names.size() && same < levels.size() && m_names[same] == levels[same]) {
        ++same;
    }
    m_names.resize(same);
    m_held.resize(same);
    for (size_t i = same; i < levels.size(); ++i) {
        platform::Folder next;
        const platform::Folder& parent = i == 0 ? root : m_held.back();
        if (!parent.OpenOrCreateFolder(levels[i], &next, platform::kSharedFolderMode)) {
            Clear();
            return nullptr;
        }
        m_names.push_back(levels[i]);
        m_held.push_back(std::move(next));
    }
    return m_held.empty() ? &root : &m_held.back();
}

void InstallFolders::Clear() {
    m_held.clear();
    m_names.clear();
    m_root = nullptr;
    m_rootState = nullptr;
}
