/*
 * Names, finds and removes the numbered tree folders in the server root that belong to a version,
 * named ".<version>.<n>". TreeNumber is the one parser behind IsTreeName, NextTreeNumber and
 * RemoveOtherTrees, so any name TreeName writes is recognised by all three, and any other entry of
 * the root is left alone. NextTreeNumber picks one past the highest number found. RemoveOtherTrees
 * deletes each tree of the version that is not in the caller's keep list, and turns a failed
 * removal into a warning instead of an error.
 */
#include "tools/publish/version_trees.h"

#include "platform/decimal_text.h"
#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace publish {

namespace {

// Nine digits: a tree number fits the 32 bits of an unsigned long on Windows.
constexpr uint64_t kMaxTreeNumber = 999999999;

// The <n> of a tree name of `version`, as TreeName writes it (from 1, without
// leading zeros); false for any other name.
bool TreeNumber(const std::string& name, const std::string& version, unsigned long* number) {
    std::string prefix = "." + version + ".";
    // The size test needs at least one character after the prefix. For version "V5" the prefix is
    // ".V5.", so ".V5." alone is refused here and ".V5.12" goes on with "12".
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::optional<uint64_t> digits =
        platform::ParseDecimal(std::string_view(name).substr(prefix.size()), kMaxTreeNumber,
                               platform::LeadingZeros::Refused);
    // Zero is refused here and leading zeros were refused by the parse, so ".V5.0" and ".V5.012"
    // both give false and each tree has exactly one name.
    if (!digits || *digits == 0) {
        return false;
    }
    *number = static_cast<unsigned long>(*digits);
    return true;
}

}  // namespace

bool IsTreeName(const std::string& name, const std::string& version) {
    unsigned long number = 0;
    return TreeNumber(name, version, &number);
}

std::string TreeName(const std::string& version, unsigned long number) {
    return "." + version + "." + std::to_string(number);
}

unsigned long NextTreeNumber(const std::string& serverRoot, const std::string& version) {
    unsigned long highest = 0;
    std::vector<platform::DirEntry> entries;
    platform::ListDir(serverRoot.c_str(), &entries);
    for (const auto& entry : entries) {
        unsigned long number = 0;
        if (TreeNumber(entry.name, version, &number) && number > highest) {
            highest = number;
        }
    }
    // With no tree of the version in the root the result is 1. With ".V5.3" and ".V5.7" present it
    // is 8: gaps are not reused.
    return highest + 1;
}

void RemoveOtherTrees(const std::string& serverRoot, const std::string& version,
                      const std::vector<std::string>& keep, std::vector<std::string>* warnings) {
    std::vector<platform::DirEntry> entries;
    platform::ListDir(serverRoot.c_str(), &entries);
    for (const auto& entry : entries) {
        if (!IsTreeName(entry.name, version) ||
            std::find(keep.begin(), keep.end(), entry.name) != keep.end()) {
            continue;
        }
        std::string path = JoinPath(serverRoot, entry.name);
        if (!platform::RemoveTree(path.c_str())) {
            warnings->push_back("cannot remove the old tree " + Printable(path));
        }
    }
}

bool RemoveFolder(const std::string& path) {
    // True only when the folder is gone afterwards, not merely when the removal reports success.
    return platform::RemoveTree(path.c_str()) && !platform::GetAttributes(path.c_str()).exists;
}

}  // namespace publish
