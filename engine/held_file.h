// Reading a small file whole, through a handle that refuses links.
#pragma once

#include "platform/folder.h"
#include "platform/fs.h"

#include <cstddef>
#include <string>
#include <string_view>

// What is left to read of `file`; false on a read error or past `limit` bytes.
bool ReadOpenFile(platform::File& file, size_t limit, std::string* text);
// The file `name` of a held folder.
bool ReadHeldFile(const platform::Folder& folder, std::string_view name, size_t limit,
                  std::string* text);
// The file at `path` (outside the run's folder: the installation's record).
bool ReadSmallFile(const std::string& path, size_t limit, std::string* text);
