// The calls that name a folder by its path, over held folders.
#include "platform/folder_native.h"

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

}  // namespace platform
