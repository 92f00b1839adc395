#include "engine/held_file.h"

bool ReadOpenFile(platform::File& file, size_t limit, std::string* text) {
    text->clear();
    char block[16384];
    for (;;) {
        long got = file.Read(block, sizeof block);
        if (got < 0 || text->size() + static_cast<size_t>(got) > limit) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text->append(block, static_cast<size_t>(got));
    }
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
