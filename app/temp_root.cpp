#include "app/temp_root.h"

#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/private_folder.h"

void CreateTempRootOf(const std::string& path) {
    std::string full = platform::ReplaceChar(path, '/', '\\');
    size_t cut = platform::FindLastChar(full, '\\');
    // Nothing to make above a bare name, the root or a drive ("c:").
    if (cut == std::string::npos || cut == 0 || (cut == 2 && full[1] == ':')) {
        return;
    }
    std::string root = full.substr(0, cut);
    platform::CreateParentFolders(root);
    platform::CreateSharedTempRoot(root.c_str());
}
