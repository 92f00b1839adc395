// The installation a run updates: its folder, held from the run's first look
// at it to its end, and everything in it reached below that handle one real
// folder at a time, never through a link, junction or other reparse point,
// the file itself opened without following a link. The installed list, the
// recorded signature, the bases of deltas and the install all go through it.
#pragma once

#include "engine/list/update_item.h"
#include "engine/run_result.h"
#include "platform/folder.h"
#include "platform/fs.h"

#include <cstddef>
#include <string>
#include <unordered_map>

class CInstallation {
public:
    // Holds the folder at `path` (engine form; a link there is the
    // administrator's). False when there is none yet: it is made at the
    // install (OpenOrMake), and until then nothing is installed.
    bool Open(const std::string& path);
    // The held folder, made first (with the folders above it) when missing.
    // Null when it cannot be had.
    const platform::Folder* OpenOrMake();
    bool IsOpen() const { return m_root.IsOpen(); }

    // Opens the file at the list path `itemPath` for reading (others may
    // read it too). False when it is missing, is no plain file, or a level
    // on the way is no real folder.
    bool OpenFile(const std::string& itemPath, platform::File* out) const;
    // The whole of that file, at most `limit` bytes.
    bool ReadFile(const std::string& itemPath, size_t limit, std::string* text) const;

    // How the installed file of `recorded` (a line of the installed list)
    // stands against the checksums that line records: a file whose line
    // records none is taken as it is, once it is there.
    InstalledState StateOf(const UpdateItem& recorded) const;
    // The MD5 (upper case) of the installed file of `recorded`, entry
    // `index` of the installed list, read once per run however many lines
    // name it; empty when it cannot be read.
    const std::string& Md5Of(size_t index, const UpdateItem& recorded);

private:
    std::string m_path;  // with "\" between its folders
    platform::Folder m_root;
    std::unordered_map<size_t, std::string> m_md5s;
};
