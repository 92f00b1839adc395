/*
 * Walks a release folder recursively and turns it into the sorted list of files the update list
 * will name. Walker::Walk gets each folder's entries from ListReleaseFolder and refuses links,
 * names that NameRefusal rejects, and paths that are too long. It recurses into folders and
 * collects files. Claim records every server-side name, upper-cased, in one map shared by the
 * whole walk, so two entries anywhere in the tree that would map to the same server file are
 * caught. WalkRelease checks the root, runs the walk and sorts the result.
 */
#include "tools/publish/release_walk.h"

#include "engine/list/server_layout.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"
#include "tools/publish/release_names.h"

#include <algorithm>
#include <map>

namespace publish {

namespace {

class Walker {
public:
    // The error string is shared with ListReleaseFolder, so a listing failure and a refusal both
    // reach the caller through the same `error`.
    Walker(std::vector<ReleaseFile>* files, NameBytes names, std::string* error)
        : m_files(files), m_error(error), m_names(names) {
        // The list and its archive sit at the top of every version tree.
        m_serverNames[platform::UpperLatin(std::string("\\") + layout::kListName)] =
            "the update list";
        m_serverNames[platform::UpperLatin(std::string("\\") + layout::kListArchiveName)] =
            "the zipped update list";
    }

    // `listPrefix` and `shown` start empty for the root, so a top-level file "a.dll" gets the list
    // path "\a.dll".
    bool Walk(const std::string& dir, const std::string& listPrefix, const std::string& shown) {
        std::vector<ReleaseName> entries;
        if (!ListReleaseFolder(dir, shown, m_names, &entries, m_error)) {
            return false;
        }
        // Sorted by list name, so that a refusal names the same entry on every
        // system.
        std::sort(entries.begin(), entries.end(),
                  [](const ReleaseName& a, const ReleaseName& b) { return a.list < b.list; });
        for (const auto& entry : entries) {
            std::string listPath = listPrefix + "\\" + entry.list;
            std::string shownPath = shown + "\\" + entry.shown;
            if (entry.link) {
                return Fail("the release name \"" + shownPath +
                            "\" is a link; only plain files and folders are published (copy "
                            "what it points to into the release)");
            }
            std::string why = NameRefusal(entry.list);
            if (!why.empty()) {
                return Fail("the release name \"" + shownPath + "\" " + why);
            }
            // A folder's path must leave room for at least "\x" below it.
            size_t longest = entry.directory ? listPath.size() + 2 : listPath.size();
            if (longest > kMaxListPath) {
                return Fail("the release path \"" + shownPath + "\" is longer than the " +
                            std::to_string(kMaxListPath) +
                            " bytes a client can store (in code page 936)");
            }
            // A folder occupies its own path on the server and a file occupies its path plus
            // ".zip". So the file "\x" and the folder "\x.zip" both claim "\X.ZIP" and are
            // refused.
            std::string serverName = entry.directory ? listPath : listPath + ".zip";
            if (!Claim(serverName, shownPath)) {
                return false;
            }
            std::string source = JoinPath(dir, entry.source);
            if (entry.directory) {
                // Only the first failure is kept: the recursion returns at once, and `m_error`
                // holds that message.
                if (!Walk(source, listPath, shownPath)) {
                    return false;
                }
            } else {
                m_files->push_back({listPath, source});
            }
        }
        return true;
    }

private:
    // Records that `listPath` occupies `serverName` in the version tree.
    bool Claim(const std::string& serverName, const std::string& shownPath) {
        std::string owner = "the release name \"" + shownPath + "\"";
        // The key is upper-cased, so "\A.dll" and "\a.DLL" both become "\A.DLL.ZIP". The second
        // one inserted fails here, and the message names the first as the owner.
        auto inserted = m_serverNames.emplace(platform::UpperLatin(serverName), owner);
        if (!inserted.second) {
            return Fail(owner + " and " + inserted.first->second +
                        " would share the server file \"" + Printable(serverName) +
                        "\" (Windows ignores letter case)");
        }
        return true;
    }

    bool Fail(const std::string& message) {
        *m_error = message;
        return false;
    }

    std::vector<ReleaseFile>* m_files;
    std::string* m_error;
    NameBytes m_names;
    std::map<std::string, std::string> m_serverNames;  // upper-cased tree name -> its owner
};

}  // namespace

bool WalkRelease(const std::string& releaseDir, std::vector<ReleaseFile>* files, std::string* error,
                 NameBytes names) {
    files->clear();
    platform::FileAttributes attrs = platform::GetAttributes(releaseDir.c_str());
    if (!attrs.exists || !attrs.directory) {
        *error =
            "the release folder " + Printable(releaseDir) + " does not exist or is not a folder";
        return false;
    }
    Walker walker(files, names, error);
    // Clears the partial list on failure, so the caller never sees files from a walk that stopped.
    if (!walker.Walk(releaseDir, std::string(), std::string())) {
        files->clear();
        return false;
    }
    // Files were appended in walk order; this final byte-for-byte sort by list path makes the
    // output independent of how the walk visited folders.
    std::sort(files->begin(), files->end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.listPath < b.listPath; });
    return true;
}

}  // namespace publish
