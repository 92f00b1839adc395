// How an update server lays out a version: "<version>/codelist.txt.zip"
// holding "codelist.txt", its minisign signature beside it, one archive per
// file at the file's list path plus ".zip", and beside an archive the deltas
// of its file from earlier releases. The engine and the publisher spell the
// names here, once.
#pragma once

#include "engine/checks/hex_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace layout {

constexpr char kListName[] = "codelist.txt";
constexpr char kArchiveSuffix[] = ".zip";
constexpr char kListArchiveName[] = "codelist.txt.zip";
constexpr char kSignatureSuffix[] = ".minisig";
constexpr char kListSignatureName[] = "codelist.txt.zip.minisig";

// The archive of the file at `listPath` (list form, or a name in a folder).
inline std::string ArchivePath(std::string_view listPath) {
    return std::string(listPath) + kArchiveSuffix;
}

// What a client asks the server for: `inVersion` (an archive's or a delta's
// list path, or "/" and a file of the list) in the folder of `version`.
inline std::string ServerPath(std::string_view version, std::string_view inVersion) {
    std::string path(version);
    return path.append(inVersion);
}

// The same for a file of the version's list ("codelist.txt.zip", its signature).
inline std::string ListFilePath(std::string_view version, std::string_view name) {
    return ServerPath(version, "/").append(name);
}

// A delta of the file at list path P from the base whose MD5 is M lies at
// P + "." + the first 8 hex digits of M in lower case + ".lkd": two bases of
// one file differ in their name unless their MD5s share 32 bits.
constexpr char kDeltaSuffix[] = ".lkd";
constexpr size_t kDeltaTagDigits = 8;
// What a delta's name adds to P: ".", the digits, ".lkd".
constexpr size_t kDeltaNameExtra = 1 + kDeltaTagDigits + sizeof(kDeltaSuffix) - 1;

// The delta's path (list form, "\" separators) for `listPath` and the base's
// MD5 `baseMd5` (hex, either case); empty when the MD5 has fewer than 8 hex
// digits at its start.
inline std::string DeltaPath(std::string_view listPath, std::string_view baseMd5) {
    std::string_view tag = baseMd5.substr(0, kDeltaTagDigits);
    if (!IsHexDigits(tag, kDeltaTagDigits)) {
        return std::string();
    }
    std::string path(listPath);
    path += '.';
    for (char c : tag) {
        path += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return path + kDeltaSuffix;
}

}  // namespace layout
