/*
 * POSIX forms of the publisher's checks. Paths go through platform::NativePath and realpath. When
 * a path does not exist, ResolvedPath resolves its parent and appends the last name, and
 * PathWithin compares the resolved strings at separator boundaries. OthersCannotRead walks from
 * the resolved server root up to "/" and then reads the umask. CannotWriteIn asks access() for the
 * rights that creating a file needs.
 */
#include "tools/publish/publish_checks.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/system_error.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {

namespace {

std::string Mode(mode_t mode) {
    char text[16];
    // Only the permission bits are kept, in four octal digits: the st_mode 040755 gives "0755".
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

std::string FolderOf(const std::string& path) {
    std::string native = platform::NativePath(path.c_str());
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a" gives "/", not an empty string.
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string ResolvedPath(const std::string& path) {
    std::string native = platform::NativePath(path.c_str());
    // Trailing slashes are dropped so that "dir/" yields the name "dir" in the fallback; "/" keeps
    // its one slash.
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    std::string resolved = RealPath(native);
    if (!resolved.empty()) {
        return resolved;
    }
    size_t slash = native.find_last_of('/');
    std::string parent = RealPath(FolderOf(native));
    if (parent.empty()) {
        return std::string();
    }
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // Example: "/new" whose parent resolves to "/" gives "/new", not "//new"; "new" alone resolves
    // through "." to the working folder.
    return (parent == "/" ? std::string() : parent) + "/" + name;
}

bool PathWithin(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) {
        return false;
    }
    // The test below would need a "/" right after the prefix, which a path under "/" does not have
    // there.
    if (outer == "/") {
        return true;
    }
    // The separator test keeps "/srv/www2" from counting as within "/srv/www".
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

void OthersCannotRead(const std::string& serverRoot, std::vector<std::string>* why) {
    std::string path = ResolvedPath(serverRoot);
    // From the server root up to "/": every folder must let others through.
    while (!path.empty()) {
        struct stat st {};
        // A folder that stat cannot read is not reported; only folders seen to lack the others'
        // execute bit are.
        if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
            why->push_back("others cannot enter the folder " + Printable(path) + " (mode " +
                           Mode(st.st_mode) + "): give them read and search rights (chmod o+rx)");
        }
        if (path == "/") {
            break;
        }
        size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    // The umask can be read only by setting it, so it is set to 0 and put straight back. A file
    // made by another thread in between gets mask 0.
    mode_t mask = umask(0);
    umask(mask);
    // Only the others' read bit counts: 027 is reported, 022 is not.
    if ((mask & S_IROTH) != 0) {
        why->push_back("the umask " + Mode(mask) +
                       " keeps others from reading the files written (umask 022 lets them)");
    }
}

std::string CannotWriteIn(const std::string& dir) {
    std::string native = platform::NativePath(dir.c_str());
    // Creating a file needs search rights as well as write rights, hence X_OK beside W_OK.
    if (access(native.c_str(), W_OK | X_OK) != 0) {
        return "cannot write in the folder " + Printable(native) + ": " +
               SystemErrorText(static_cast<unsigned long>(errno));
    }
    return std::string();
}

}  // namespace publish
