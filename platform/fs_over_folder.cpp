// The calls that name a folder by its path, over held folders.
#include "platform/folder_native.h"
#include "platform/private_folder.h"

namespace platform {

bool RemoveTree(const char* path) {
    std::string parentPath, name;
    if (!detail::SplitParent(path, &parentPath, &name)) {
        return false;
    }
    Folder parent;
    if (!parent.Open(parentPath.c_str(), true)) {
        return detail::LastErrorIsMissing();
    }
    return parent.RemoveTree(name);
}

bool MakePrivateFolder(const char* path) {
    PrivateFolder held;
    std::string reason;
    if (!OpenPrivateFolder(path, &held, &reason)) {
        return false;
    }
    if (held.asAsked) {
        return true;
    }
    // Callers of this call name the folder by `path`: one elsewhere is no use to them.
    held.folder.Close();
    held.parent.RemoveTree(held.name);
    return false;
}

}  // namespace platform
