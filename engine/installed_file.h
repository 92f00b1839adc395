// Reading a file of the installation as the install reaches it: from the
// installation folder the registry names, one real folder at a time, never
// through a link, junction or other reparse point, and the file itself
// opened without following a link.
#pragma once

#include "platform/folder.h"
#include "platform/fs.h"

#include <string>

class CInstalledFiles {
public:
    explicit CInstalledFiles(const std::string& installPath) : m_installPath(installPath) {}

    // Opens the file at the list path `itemPath` for reading (others may read
    // it too). False when it is missing, is no plain file, or a level on the
    // way is no real folder.
    bool Open(const std::string& itemPath, platform::File* out);

private:
    std::string m_installPath;
    platform::Folder m_root;  // opened at the first Open
    bool m_tried = false;
};
