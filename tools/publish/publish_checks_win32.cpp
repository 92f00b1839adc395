/*
 * Windows forms of the publisher's checks. Both "\" and "/" count as separators. ResolvedPath
 * gives full paths with "\" and in upper case through platform::UpperLatin, so that PathWithin can
 * compare plain strings. OthersCannotRead reports nothing, and CannotWriteIn only looks for the
 * folder.
 */
#include "tools/publish/publish_checks.h"

#include "platform/codepage.h"
#include "platform/fs.h"
#include "tools/publish/name_rules.h"

#include <vector>

namespace publish {

std::string FolderOf(const std::string& path) {
    size_t at = platform::FindLastChar(path, '\\');
    size_t slash = platform::FindLastChar(path, '/');
    if (slash != std::string::npos && (at == std::string::npos || slash > at)) {
        at = slash;
    }
    // Examples: "C:\a.txt" gives "C:", "\a" gives "\", and "a" gives ".".
    return at == std::string::npos ? "." : path.substr(0, at == 0 ? 1 : at);
}

std::string ResolvedPath(const std::string& path) {
    std::vector<char> buffer(4096);
    if (!platform::GetFullPath(path.c_str(), buffer.data(), buffer.size())) {
        return std::string();
    }
    std::string full = buffer.data();
    // The loop stops at three characters so that a drive root such as "C:\" keeps its separator.
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) {
        full.pop_back();
    }
    return platform::UpperLatin(platform::ReplaceChar(full, '/', '\\'));
}

bool PathWithin(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) {
        return false;
    }
    // An outer path that ends in "\", such as the drive root "C:\", holds "C:\DATA" even though no
    // separator follows the prefix.
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            (inner[outer.size()] == '\\' || outer.back() == '\\'));
}

void OthersCannotRead(const std::string&, std::vector<std::string>*) {}

std::string CannotWriteIn(const std::string& dir) {
    // Access rights are not read here; only that the path names an existing folder is checked.
    platform::FileAttributes attrs = platform::GetAttributes(dir.c_str());
    if (!attrs.exists || !attrs.directory) {
        return "cannot write in the folder " + Printable(dir) + ": there is no such folder";
    }
    return std::string();
}

}  // namespace publish
