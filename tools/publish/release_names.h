// The names of a release folder as the system gives them, and as the update
// list and the archives carry them: in code page 936, the clients' narrow
// code page.
//
// POSIX: names are read as UTF-8, the system's encoding, and converted with
// iconv ("CP936"); a name that is no UTF-8, or holds a character code page
// 936 cannot hold, is refused. With NameBytes::AsIs the bytes are taken as
// they are, for a tree whose names are already in code page 936 (copied from
// a Windows machine). Windows: names are read with the wide API and
// converted to code page 936; files are opened by their names in the ANSI
// code page, so a name that code page cannot write is refused as well.
#pragma once

#include <string>
#include <vector>

namespace publish {

enum class NameBytes {
    Convert,  // from the system's names (UTF-8 on POSIX, wide on Windows)
    AsIs,     // POSIX: the bytes already are code page 936; Windows: the ANSI names
};

struct ReleaseName {
    std::string source;  // the name as the system's narrow calls take it
    std::string list;    // the name in code page 936
    std::string shown;   // the name for messages (printable)
    bool directory = false;
    bool link = false;
};

// The entries of `dir` with their list names. False with a message in
// `error` when the folder cannot be listed or a name cannot be converted
// (`shownDir`, the folder's list path as messages show it, names it).
bool ListReleaseFolder(const std::string& dir, const std::string& shownDir, NameBytes names,
                       std::vector<ReleaseName>* entries, std::string* error);

// `text` for a message: UTF-8 characters kept, control bytes and bytes that
// are no UTF-8 written as \xNN.
std::string PrintableUtf8(const std::string& text);

}  // namespace publish
