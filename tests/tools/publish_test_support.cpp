/*
 * Builds release folders for the publisher tests and reads back what the publisher writes.
 * MakeReleaseFile places each file at ReleasePath, which on POSIX turns a GBK list path into a
 * UTF-8 path with "/" separators; that is what lets the folder loop below create parents by
 * splitting at "/". ReadZip, TreeBytes and FolderNames turn archives, whole trees and folder
 * listings into values tests can compare with ==. SplitCrLfLines checks line endings strictly, and
 * StoresGbkNames probes whether the file system keeps a GBK name byte for byte.
 */
#include "publish_test_support.h"

#include "platform/codepage.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#include "unzip.h"

#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace publishtest {

std::string ReleasePath(const std::string& releaseDir, const std::string& listPath) {
#ifdef _WIN32
    return releaseDir + listPath;
#else
    // When iconv cannot convert from GBK, the list path is used as raw bytes.
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return releaseDir + listPath;
    }
    // "/" between names: "\" after a UTF-8 byte that looks like a GBK lead
    // byte would be read as its second byte.
    std::string in = platform::ReplaceChar(listPath, '\\', '/');
    // A two-byte GBK character becomes at most three UTF-8 bytes and a single byte stays one, so
    // one and a half times the input plus 4 bytes of slack is enough: JOU's 2 bytes become 3.
    std::string out(in.size() * 3 / 2 + 4, '\0');
    char* from = &in[0];
    size_t fromLeft = in.size();
    char* to = &out[0];
    size_t toLeft = out.size();
    bool ok = iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) {
        return releaseDir + listPath;  // no GBK text: the bytes as they are
    }
    // toLeft is the unused tail of the output buffer, which is trimmed off.
    out.resize(out.size() - toLeft);
    // Only releaseDir goes through NativePath; the converted list path already uses "/" and UTF-8.
    return platform::NativePath(releaseDir.c_str()) + out;
#endif
}

void MakeReleaseFile(const std::string& releaseDir, const ReleaseFileSpec& file) {
    std::string path = ReleasePath(releaseDir, file.path);
#ifdef _WIN32
    platform::CreateParentFolders(path);
#else
    // The search starts at index 1 so a leading root "/" is not taken as a folder end; each prefix
    // before a "/" is created in turn, and results are ignored so folders that already exist do no
    // harm.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        platform::CreateDir(path.substr(0, slash).c_str());
    }
#endif
    testsupport::WriteFileBytes(path, file.content);
    platform::SetFileTimeFromDos(path.c_str(), file.dosTime);
    if (file.readOnly) {
        platform::SetDosAttributes(path.c_str(), platform::kAttrReadOnly);
    }
}

// Entries read before a failure stay in *entries even when false is returned.
bool ReadZip(const std::string& path, std::vector<ZipEntry>* entries) {
    entries->clear();
    unzFile zip = unzOpen(platform::NativePath(path.c_str()).c_str());
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); ok && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info info;
        // The name buffer holds 512 bytes.
        char name[512];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        ZipEntry entry;
        entry.name = name;
        entry.versionMadeBy = info.version;
        entry.method = info.compression_method;
        entry.dosTime = info.dosDate;
        entry.externalAttributes = info.external_fa;
        std::vector<char> buffer(65536);
        int n;
        // The loop ends with n at 0 at the end of the data or negative on a read error; n is
        // checked after the close.
        while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) >
               0) {
            entry.content.append(buffer.data(), static_cast<size_t>(n));
        }
        // A bad CRC shows at the close.
        if (unzCloseCurrentFile(zip) != UNZ_OK || n < 0) {
            ok = false;
        }
        // The entry is kept even when its close or read failed.
        entries->push_back(entry);
    }
    unzClose(zip);
    return ok;
}

namespace {

// Recurses into folders; relative starts empty, so every key begins with "\".
void CollectTree(const std::string& folder, const std::string& relative,
                 std::map<std::string, std::string>* files) {
    std::vector<platform::DirEntry> entries;
    platform::ListDir(folder.c_str(), &entries);
    for (const auto& entry : entries) {
        std::string path = folder + "\\" + entry.name;
        std::string rel = relative + "\\" + entry.name;
        if (entry.directory) {
            CollectTree(path, rel, files);
        } else {
            (*files)[rel] = testsupport::ReadFileBytes(path);
        }
    }
}

}  // namespace

// std::map keeps the keys sorted, so two trees compare equal with == whatever order ListDir
// returned them in.
std::map<std::string, std::string> TreeBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    CollectTree(folder, std::string(), &files);
    return files;
}

std::set<std::string> FolderNames(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListDir(folder.c_str(), &entries);
    std::set<std::string> names;
    for (const auto& entry : entries) {
        names.insert(entry.name);
    }
    return names;
}

// Empty text gives zero lines and true; an empty line "\r\n" gives "", while a bare LF, a last
// line without LF, or a CR inside a line makes it false.
bool SplitCrLfLines(const std::string& text, std::vector<std::string>* lines) {
    lines->clear();
    size_t begin = 0;
    while (begin < text.size()) {
        size_t lf = text.find('\n', begin);
        if (lf == std::string::npos || lf == begin || text[lf - 1] != '\r') {
            return false;
        }
        std::string line = text.substr(begin, lf - 1 - begin);
        if (line.find('\r') != std::string::npos) {
            return false;
        }
        lines->push_back(line);
        begin = lf + 1;
    }
    return true;
}

// Writes a file whose name holds JOU and checks that the folder listing returns exactly the same
// name bytes.
bool StoresGbkNames() {
    testsupport::TempDir dir;
    std::string name = "probe" JOU ".txt";
    if (!testsupport::WriteFileBytes(dir / name, "x")) {
        return false;
    }
    return FolderNames(dir.path()).count(name) == 1;
}

}  // namespace publishtest
