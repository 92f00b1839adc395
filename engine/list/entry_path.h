// Whether an update list path may name a file: it must stay below the
// installation and the temporary folder whatever the server sends, and it
// goes into a request line as it stands.
#pragma once

#include <string>
#include <vector>

// True for a path that begins with "\" or "/" (either separates its folders)
// and has no drive letter or colon, no UNC prefix, no control byte (below
// 0x20, or 0x7F) and no component that is empty, "." or ".." once trailing
// dots and blanks are trimmed. On Windows a component that names a device
// (CON, NUL, COM1 ...) or ends in a dot or blank is unsafe too: the file
// system would open something else than the name says.
bool IsSafeEntryPath(const std::string& path);

// The components of a safe path (IsSafeEntryPath), its folders and then
// its file's name: "\\a\\b.dll" gives {"a", "b.dll"}. Empty for an unsafe path.
std::vector<std::string> EntryPathLevels(const std::string& path);

// The same cut into its folders and its file's name. False for an unsafe
// path: the one rule by which the workspace and the installation are walked.
bool SplitEntryPath(const std::string& path, std::vector<std::string>* folders, std::string* name);

// What follows the last separator ("\" or "/") of a path: the name of the
// entry's file in its archive.
std::string EntryFileName(const std::string& path);
