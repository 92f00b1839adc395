// What the publisher looks at before it writes: where paths really lie, who
// else can read the server root, where it may write.
#pragma once

#include <string>
#include <vector>

namespace publish {

// `path` as an absolute path with links and "." and ".." resolved (POSIX
// realpath; Windows GetFullPathName, upper-cased as Windows compares
// names). A path that does not exist yet is resolved through its parent.
// Empty when neither can be resolved. For comparing places only.
std::string ResolvedPath(const std::string& path);

// True when `inner` is `outer` or lies below it (both resolved).
bool PathWithin(const std::string& inner, const std::string& outer);

// What keeps a user other than this one from reading files below `serverRoot`
// (a folder on the way that others cannot enter, a umask that takes others'
// read rights from new files): nginx's workers run as another user when
// nginx starts as root. POSIX only; nothing on Windows. Reads the umask by
// setting it: call it while no other thread makes files.
void OthersCannotRead(const std::string& serverRoot, std::vector<std::string>* why);

// Why a file cannot be made in the folder `dir`; empty when it can, as far as
// can be told without writing.
std::string CannotWriteIn(const std::string& dir);

// The folder a file path `path` lies in ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace publish
