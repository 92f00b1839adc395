/*
 * Judges list entry paths and cuts them into levels: a path must start with a separator, hold no
 * control byte or ':', and have only components that IsSafeComponent accepts. EntryPathLevels and
 * SplitEntryPath check first, then repeat the same walk, so they give levels only for paths that
 * pass.
 */
#include "engine/list/entry_path.h"

#include "platform/codepage.h"
#include "platform/path_component.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// Both slash kinds count, so a component is cut at either.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsSafeComponent(std::string_view component) {
    if (platform::LeavesItsFolder(component)) {
        return false;
    }
#ifdef _WIN32
    // On Windows, a device name, or a component ending in dots or blanks, is refused.
    if (platform::IsDeviceName(component) ||
        platform::TrimTrailingDotsAndBlanks(component).size() != component.size()) {
        return false;
    }
#endif
    return true;
}

}  // namespace

bool IsSafeEntryPath(const std::string& path) {
    // A lone separator has no component, so two characters is the least.
    if (path.size() < 2 || !IsSeparator(path[0])) {
        return false;
    }
    // Control bytes and ":" are below 0x40, never the second byte of a GBK
    // character, so a byte-wise look finds only real ones.
    for (char c : path) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':') {
            return false;
        }
    }
    // The components after the leading separator; an empty one (a doubled
    // separator, which also makes a UNC prefix) is refused with the rest.
    std::string_view text(path);
    size_t start = 1;
    // The walk steps by whole characters, so a trail byte equal to '\' never splits. The extra
    // pass at i == size closes the last component; e.g. "\a\b" checks "a" then "b".
    for (size_t i = 1; i <= text.size();
         i += (i < text.size() ? platform::CharLength(text, i) : 1)) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (!IsSafeComponent(text.substr(start, i - start))) {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

std::vector<std::string> EntryPathLevels(const std::string& path) {
    std::vector<std::string> levels;
    if (!IsSafeEntryPath(path)) {
        return levels;
    }
    std::string_view text(path);
    size_t start = 1;
    for (size_t i = 1; i <= text.size();
         i += (i < text.size() ? platform::CharLength(text, i) : 1)) {
        if (i == text.size() || IsSeparator(text[i])) {
            levels.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return levels;
}

bool SplitEntryPath(const std::string& path, std::vector<std::string>* folders, std::string* name) {
    *folders = EntryPathLevels(path);
    if (folders->empty()) {
        name->clear();
        return false;
    }
    *name = std::move(folders->back());
    folders->pop_back();
    return true;
}

std::string EntryFileName(const std::string& path) {
    size_t back = platform::FindLastChar(path, '\\');
    size_t forward = platform::FindLastChar(path, '/');
    // The cut is at the later separator of either kind: "a/b\c" gives "c"; with neither, the path
    // comes back whole.
    size_t cut = back == std::string::npos      ? forward
                 : forward == std::string::npos ? back
                                                : std::max(back, forward);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
