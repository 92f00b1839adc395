// The MD5 checksum of a file's whole content, as the update list compares it.
#pragma once

#include "engine/checks/file_exception.h"
#include "platform/fs.h"

#include <string>

// 32 lower-case hex digits. The file is opened for reading, letting others read
// but not write it meanwhile. Throws CFileException when it cannot be opened or
// read; never returns a partial checksum.
std::string GetFileMD5(const std::string& path);

// The MD5 of what is left to read of the open `file`, as 32 upper-case hex
// digits (as the list writes them). False when a read fails.
bool Md5OfOpenFile(platform::File& file, std::string* checksum);
