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
    const platform::Folder* parent = &root;
    std::string key;
    for (const std::string& level : levels) {
        key += key.empty() ? level : "\\" + level;
        std::unique_ptr<platform::Folder>& held = m_held[key];
        if (!held) {
            auto next = std::make_unique<platform::Folder>();
            if (!parent->OpenOrCreateFolder(level, next.get(), platform::kSharedFolderMode)) {
                m_held.erase(key);
                return nullptr;
            }
            held = std::move(next);
        }
        parent = held.get();
    }
    return parent;
}

std::vector<const platform::Folder*> InstallFolders::Held() const {
    std::vector<const platform::Folder*> held;
    held.reserve(m_held.size());
    for (const auto& entry : m_held) {
        held.push_back(entry.second.get());
    }
    return held;
}

void InstallFolders::Clear() {
    m_held.clear();
    m_root = nullptr;
    m_rootState = nullptr;
}
