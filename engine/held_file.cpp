/*
 * Reads a small file whole into a string, failing past a byte limit; both openers open with writes
 * denied and share ReadOpenFile.
 */
#include "engine/held_file.h"

#include "engine/checks/read_through.h"

bool ReadOpenFile(platform::File& file, size_t limit, std::string* text) {
    text->clear();
    return ReadThrough(file, [&](const char* data, size_t size) {
        // Tested as the room left rather than a sum, which cannot overflow: limit 10, held 8, a
        // 3-byte chunk is refused.
        if (size > limit - text->size()) {
            return false;
        }
        text->append(data, size);
        return true;
    });
}

bool ReadHeldFile(const platform::Folder& folder, std::string_view name, size_t limit,
                  std::string* text) {
    platform::File file;
    return folder.OpenFile(name, platform::File::Mode::ReadDenyWrite, &file) &&
           ReadOpenFile(file, limit, text);
}

bool ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
    platform::File file;
    return file.Open(path.c_str(), platform::File::Mode::ReadDenyWrite) &&
           ReadOpenFile(file, limit, text);
}
