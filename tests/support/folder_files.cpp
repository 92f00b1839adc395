/*
 * Test helpers that write and read files through an opened platform::Folder and list a folder by
 * path, turning failures into false or marker strings.
 */
#include "support/folder_files.h"

#include "platform/fs.h"

namespace testsupport {

bool WriteThrough(const platform::Folder& folder, const std::string& name,
                  const std::string& bytes) {
    platform::File file;
    // Short-circuits: nothing is written when the open fails, and there is no close when Write
    // fails.
    return folder.OpenFile(name, platform::File::Mode::CreateNew, &file) &&
           file.Write(bytes.data(), bytes.size()) && file.Close();
}

std::string ReadThrough(const platform::Folder& folder, const std::string& name) {
    platform::File file;
    if (!folder.OpenFile(name, platform::File::Mode::ReadDenyWrite, &file)) {
        return "<none>";
    }
    char buffer[256];
    // One Read call, so at most 256 bytes come back; a negative count becomes "<error>".
    long n = file.Read(buffer, sizeof buffer);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

std::vector<std::string> Names(const std::string& path) {
    std::vector<platform::DirEntry> entries;
    platform::ListDir(path.c_str(), &entries);
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

}  // namespace testsupport
