#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/fs_journal.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = other.m_handle;
        other.m_handle = kInvalid;
    }
    return *this;
}

void CreateParentFolders(const std::string& path, CheckedFolders* present) {
    std::string text = path;
    std::vector<std::string> folders;  // the file's own folder first
    while (text.size() > 3) {
        size_t cut = FindLastChar(text, '\\');
        text.resize(cut == std::string::npos ? 0 : cut);
        folders.push_back(text);
    }
    // Making a folder that is there fails and changes nothing, so the
    // levels from the first one that exists upwards are left alone.
    size_t missing = 0;
    for (; missing < folders.size(); ++missing) {
        const std::string& folder = folders[missing];
        if (folder.empty() || (present && present->Holds(folder))) {
            break;
        }
        FileAttributes attrs = GetAttributes(folder.c_str());
        if (attrs.exists) {
            if (present && attrs.directory) {
                present->Add(folder);
            }
            break;
        }
    }
    for (size_t i = missing; i-- > 0;) {
        if (CreateDir(folders[i].c_str()) && present) {
            present->Add(folders[i]);
        }
    }
}

namespace detail {
std::atomic<FsJournal*> g_fsJournal{nullptr};
}

void SetFsJournal(FsJournal* journal) {
    detail::g_fsJournal.store(journal, std::memory_order_relaxed);
}

}  // namespace platform
