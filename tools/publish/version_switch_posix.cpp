/*
 * Switches a version folder on POSIX by replacing a symbolic link. ForeignVersionFolder accepts
 * only a missing path or a link whose target IsTreeName recognises. SwitchVersion calls it first
 * and reads the old target. It then makes a new link under a temporary name and renames it over
 * the version path, so a reader finds either the old link or the new one. The old tree is reported
 * through `previous` for the caller to keep until the next publish.
 */
#include "tools/publish/version_switch.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"
#include "tools/publish/version_trees.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {

namespace {

std::string Native(const std::string& path) { return platform::NativePath(path.c_str()); }

std::string SystemError(const char* what, const std::string& path) {
    return std::string(what) + " " + Printable(path) + ": " + strerror(errno);
}

// What the link `path` points to; empty when it cannot be read.
std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink does not add a terminator, and a result that fills the buffer may be cut off, so
    // that case gives an empty target as well.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string ForeignVersionFolder(const std::string& serverRoot, const std::string& version) {
    std::string target = Native(JoinPath(serverRoot, version));
    struct stat st {};
    // lstat examines the link itself, not what it points to, so a link to a foreign folder is
    // judged by its own target.
    if (lstat(target.c_str(), &st) != 0) {
        // A missing version path is nothing to protect; any other stat error is reported, and the
        // switch is refused.
        return errno == ENOENT ? std::string() : SystemError("cannot examine", target);
    }
    if (S_ISLNK(st.st_mode) && IsTreeName(LinkTarget(target), version)) {
        return std::string();
    }
    return Printable(target) + " was not made by lks-publish (which makes it a link to its tree ." +
           Printable(version) +
           ".<n>); it is never moved or deleted: move it away yourself, or publish into "
           "another server root";
}

// The spare name is unnamed here because the link switch never needs a second folder name.
bool SwitchVersion(const std::string& serverRoot, const std::string& version,
                   const std::string& treeName, const std::string&, std::string* previous,
                   std::string* error) {
    previous->clear();
    std::string why = ForeignVersionFolder(serverRoot, version);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    std::string target = Native(JoinPath(serverRoot, version));
    std::string link = Native(JoinPath(serverRoot, "." + version + ".link"));
    // Read before the switch, because after the rename the version path points at the new tree.
    std::string old = LinkTarget(target);
    // A link left by an interrupted run is stale.
    unlink(link.c_str());
    // Relative, so the server root may be moved or mounted elsewhere.
    if (symlink(treeName.c_str(), link.c_str()) != 0) {
        *error = SystemError("cannot create the link", link);
        return false;
    }
    // rename replaces the existing link in one step. On failure the temporary link is removed, and
    // the version path keeps its old target.
    if (rename(link.c_str(), target.c_str()) != 0) {
        *error = SystemError("cannot switch", target);
        unlink(link.c_str());
        return false;
    }
    // Only a recognised tree name is handed back, so the caller never keeps a target that
    // IsTreeName does not accept.
    if (IsTreeName(old, version)) {
        *previous = old;
    }
    return true;
}

}  // namespace publish
