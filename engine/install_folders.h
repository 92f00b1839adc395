// The folders of an installation, reached one level at a time from the
// installation folder held open: never through a link, junction or other
// reparse point, whatever anyone who may write a folder of the installation
// puts there.
#pragma once

#include "platform/folder.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The folders files went into, held open, so that the next file in the same
// folder or one near it opens only the levels not held yet, and so that a
// batch of staged files keeps the folders they lie in until it renames them.
//
// What it trusts is the handles it holds, never a name: a level is looked
// at once, when it is opened. A held folder renamed afterwards, or its name
// given to a link, still takes what is written through its handle (POSIX:
// the descriptor stays with the folder wherever it goes, and a folder can be
// moved only to where its mover may write; Windows: no one can rename or
// remove a folder while it is held). Once let go (Clear) a level is opened
// and judged afresh. One installation root at a time: another root starts
// anew.
class InstallFolders {
public:
    // The folder `levels` below `root`, each level a real folder, made where
    // missing (POSIX: exactly 0755; Windows: with the rights its folder
    // passes on). Null when a level is refused or cannot be made. Valid
    // until Clear.
    const platform::Folder* Reach(const platform::Folder& root,
                                  const std::vector<std::string>& levels);
    // How many folders are held.
    size_t Count() const { return m_held.size(); }
    // Every folder held, in no particular order.
    std::vector<const platform::Folder*> Held() const;
    // Lets go of every folder held.
    void Clear();

private:
    const platform::Folder* m_root = nullptr;
    const platform::Folder::State* m_rootState = nullptr;
    // By their levels below the root, joined with "\" (a level holds no "\").
    std::map<std::string, std::unique_ptr<platform::Folder>> m_held;
};
