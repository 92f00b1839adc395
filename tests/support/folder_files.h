// What the folder tests do to files through a held folder, and a look at a
// folder by its path.
#pragma once

#include "platform/folder.h"

#include <string>
#include <vector>

namespace testsupport {

// Makes the new file `name` in `folder` holding `bytes`.
bool WriteThrough(const platform::Folder& folder, const std::string& name,
                  const std::string& bytes);
// The first 256 bytes of `name` in `folder`; "<none>" when it cannot be opened.
std::string ReadThrough(const platform::Folder& folder, const std::string& name);
// The names in the folder at `path`, as the system lists them.
std::vector<std::string> Names(const std::string& path);

}  // namespace testsupport
