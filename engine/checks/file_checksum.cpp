/*
 * Computes the MD5 of a file's content by streaming it through CMD5, either opening the file by
 * path and throwing on failure, or digesting an already open file and reporting failure by its
 * result.
 */
#include "engine/checks/file_checksum.h"

#include "engine/checks/md5.h"
#include "engine/checks/read_through.h"
#include "engine/checks/hex_text.h"

std::string GetFileMD5(const std::string& path) {
    platform::File file;
    // ReadDenyWrite keeps others from changing the file while it is being digested.
    if (!file.Open(path.c_str(), platform::File::Mode::ReadDenyWrite)) {
        throw CFileException(CFileException::Cause::OpenFailed, path, platform::LastFileError());
    }
    CMD5 md5;
    if (!DigestThrough(file, md5)) {
        throw CFileException(CFileException::Cause::ReadFailed, path, platform::LastFileError());
    }
    return DigestToHex(md5.Final());
}

bool Md5OfOpenFile(platform::File& file, std::string* checksum) {
    CMD5 md5;
    if (!DigestThrough(file, md5)) {
        return false;
    }
    CMD5::Digest digest = md5.Final();
    *checksum = UpperHex(digest.data(), digest.size());
    return true;
}
