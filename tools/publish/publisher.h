// Publishing a release: the version folder that the server serves is replaced
// by a tree made from the release folder, in one step.
#pragma once

#include "tools/publish/delta_files.h"
#include "tools/publish/list_signer.h"
#include "tools/publish/release_names.h"
#include "tools/publish/version_tree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace publish {

// Told between building the new tree and switching to it (tests look at the
// server root at that moment).
class PublishObserver {
public:
    virtual ~PublishObserver() = default;
    virtual void BeforeSwitch(const std::string& treePath) = 0;
};

// A file written with the tree: put beside `path` before the switch, so that
// an output that cannot be written stops the publish while nothing served
// has changed, and renamed onto `path` right after it.
struct PublishOutput {
    std::string path;
    std::string text;
};

struct PublishSettings {
    NameBytes names = NameBytes::Convert;
    // Everything is checked, nothing written: no tree, no switch, no output.
    bool dryRun = false;
    std::vector<PublishOutput> outputs;
};

struct PublishResult {
    std::string versionPath;  // serverRoot + version
    size_t fileCount = 0;
    TreeStats stats;                    // of the tree made (none for a dry run)
    std::vector<std::string> warnings;  // old trees that could not be removed
    // What would keep a web server running as another user from the tree.
    std::vector<std::string> unreadable;
    std::optional<uint64_t> serial;  // of the signed list
};

// Refused before anything is written, with the reason in `error`: a release
// that holds no file or a link, a name that cannot be converted
// (`settings.names`), a server root inside the release folder, a version
// folder the publisher did not make (tools/publish/version_switch.h), a
// serial at or below the served one, a version name the signature cannot
// carry. What would keep a web server's other user from the tree is told in
// `result->unreadable`.
//
// Builds the tree of `releaseDir` beside `serverRoot`/`version`, switches the
// version folder to it and removes the version's older trees (on POSIX all
// but the one served until now, which goes at the next publish). `serverRoot` is
// made when missing (one level). False with a message in `error` when a name
// is refused or anything cannot be read or written; the version folder then
// serves what it served before and the half-made tree is gone. With `signing`
// the tree's list archive is signed before the switch, with the serial given
// or one more than the one served until now (1 for the first signed list).
// With `deltaFrom`, earlier release folders: each file that differs from the
// file of its path in one of them gets a delta from it beside its archive,
// offered in the list (tools/publish/delta_files.h).
bool Publish(const std::string& releaseDir, const std::string& serverRoot,
             const std::string& version, PublishResult* result, std::string* error,
             PublishObserver* observer = nullptr, const ListSigning* signing = nullptr,
             const std::vector<std::string>& deltaFrom = {},
             const PublishSettings& settings = PublishSettings());

// Writes each output beside its path, then renames it onto the path; none is
// put in place unless all could be written. False with a message.
bool WriteOutputs(const std::vector<PublishOutput>& outputs, std::string* error);

}  // namespace publish
