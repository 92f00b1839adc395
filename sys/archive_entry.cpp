#include "sys/archive_entry.h"

#include "platform/fs.h"
#include "sys/zip_file_io.h"

#include <unzip.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr unsigned kReadChunk = 256 * 1024;

struct UnzCloser {
    void operator()(void* file) const { unzClose(static_cast<unzFile>(file)); }
};
using UniqueUnzFile = std::unique_ptr<void, UnzCloser>;

}  // namespace

bool ReadArchiveEntry(const char* zipPath, std::string_view entryName, const EntryDataSink& sink,
                      uint64_t* size) {
    platform::File archive;
    if (size) {
        *size = 0;
    }
    return zipPath && archive.Open(zipPath, platform::File::Mode::ReadDenyWrite) &&
           ReadArchiveEntry(archive, entryName, sink, size);
}

bool ReadArchiveEntry(platform::File& archive, std::string_view entryName,
                      const EntryDataSink& sink, uint64_t* size) {
    if (size) {
        *size = 0;
    }
    if (!archive.IsOpen() || entryName.empty()) {
        return false;
    }
    CHeldZipStream stream(archive);
    zlib_filefunc64_def functions;
    stream.Describe(&functions);
    UniqueUnzFile zip(unzOpen2_64("", &functions));
    if (!zip) {
        return false;
    }
    unzFile file = static_cast<unzFile>(zip.get());
    // One entry, and it is the file: what is checked here is all there is, so
    // a tool that unpacks every entry, or takes the last of a name, gets
    // exactly these bytes.
    unz_global_info global;
    unz_file_info info;
    char name[platform::kMaxPath + 1];
    if (unzGetGlobalInfo(file, &global) != UNZ_OK || global.number_entry != 1 ||
        unzGoToFirstFile(file) != UNZ_OK ||
        unzGetCurrentFileInfo(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof name ||
        entryName != std::string_view(name, static_cast<size_t>(info.size_filename)) ||
        (info.external_fa & platform::kAttrDirectory) != 0 || unzOpenCurrentFile(file) != UNZ_OK) {
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    uint64_t total = 0;
    bool whole = true;
    for (;;) {
        int got = unzReadCurrentFile(file, buffer.get(), kReadChunk);
        if (got == 0) {
            break;
        }
        if (got < 0 || !sink(buffer.get(), static_cast<size_t>(got))) {
            whole = false;
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    // minizip checks the CRC only of a stream read to its end; the size is ours to check.
    whole = whole && total == info.uncompressed_size;
    if (unzCloseCurrentFile(file) != UNZ_OK) {
        whole = false;
    }
    if (whole && size) {
        *size = total;
    }
    return whole;
}
