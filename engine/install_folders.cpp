/*
 * Keeps open the folders reached below one root, keyed by their joined levels, so a later Reach
 * reopens only the levels not held yet. A different root object, or one whose state() pointer
 * changed, drops every held folder first.
 */
#include "engine/install_folders.h"

#include "platform/codepage.h"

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
        // Levels {"a","b"} give the keys "a", then "a\b".
        key += key.empty() ? level : "\\" + level;
        std::unique_ptr<platform::Folder>& held = m_held[key];
        if (!held) {
            auto next = std::make_unique<platform::Folder>();
            if (!parent->OpenOrCreateFolder(level, next.get(), platform::kSharedFolderMode)) {
                // operator[] inserted an empty entry; erasing it keeps null handles out of Count
                // and Held, while the levels above stay held.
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
