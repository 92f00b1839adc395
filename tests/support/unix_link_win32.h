// Links made from the Unix side under Wine, for tests of code that must
// never follow one: Wine 8's CreateSymbolicLinkW reports success and makes
// nothing, and FSCTL_SET_REPARSE_POINT (a junction) fails with
// ERROR_NOT_SUPPORTED. Wine shows a Unix link to a folder as a reparse
// point and a link to a file as that file; opening either, even with
// FILE_FLAG_OPEN_REPARSE_POINT, opens its target.
#pragma once

#ifdef _WIN32

#include <string>

namespace testsupport {

// The Unix path of a Windows path, through Wine's own export; empty outside Wine.
std::string UnixPath(const std::string& path);

// Makes `name` in `folder` a symbolic link to `target` with the Unix ln;
// false (with `why`) where that cannot be done.
bool MakeUnixLink(const std::string& target, const std::string& folder, const std::string& name,
                  std::string* why);

// Renames `from` in `folder` to `to` with the Unix mv, which Windows' sharing
// rules do not stop: the move of a folder a program holds open.
bool MoveUnix(const std::string& folder, const std::string& from, const std::string& to,
              std::string* why);

// Removes a link a test made, from the Unix side (a failed check when it stays).
void RemoveUnixLink(const std::string& folder, const std::string& name);

}  // namespace testsupport

#endif
