// The folders of an installation, reached one level at a time from the
// installation folder held open: never through a link, junction or other
// reparse point, whatever anyone who may write a folder of the installation
// puts there.
#pragma once

#include "platform/folder.h"

#include <string>
#include <string_view>
#include <vector>

// An item path ("\program\a.dll") cut into its folder levels and its file
// name: "\" and "/" separate them (a "\" as the second byte of a double-byte
// character does not), empty levels drop out. False when it names no file or
// a part is no single level (platform::IsOneLevelName: "." and ".." are none).
bool SplitItemPath(std::string_view path, std::vector<std::string>* folders, std::string* name);

// The chain of folders the last file went into, held open, so that the next
// file in the same folder or one near it opens only the levels that differ.
//
// What it trusts is the handles it holds, never a name: a level is looked
// at once, when it is opened. A held folder renamed afterwards, or its name
// given to a link, still takes what is written through its handle (POSIX:
// the descriptor stays with the folder wherever it goes, and a folder can be
// moved only to where its mover may write; Windows: no one can rename or
// remove a folder while it is held). A level let go (another branch of the
// tree came in between) is opened and judged afresh. After a refusal nothing
// is kept. One installation root at a time: another root starts anew.
class InstallFolders {
public:
    // The folder `levels` below `root`, each level a real folder, made where
    // missing (POSIX: exactly 0755; Windows: with the rights its folder
    // passes on). Null when a level is refused or cannot be made. Valid
    // until the next call or Clear.
    const platform::Folder* Reach(const platform::Folder& root,
                                  const std::vector<std::string>& levels);
    // Lets go of every folder held.
    void Clear();

private:
    const platform::Folder* m_root = nullptr;
    const platform::Folder::State* m_rootState = nullptr;
    std::vector<std::string> m_names;      // the levels held, outermost first
    std::vector<platform::Folder> m_held;  // m_held[i] is m_names[0..i] below the root
};
