// The folder that the server serves for one version: "codelist.txt",
// "codelist.txt.zip" and "<path>.zip" for every file of the release.
#pragma once

#include "tools/publish/archive_writer.h"
#include "tools/publish/delta_files.h"
#include "tools/publish/release_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// The time of the list's own archive entry when the release has no files:
// 1980-01-01 00:00:00, the first DOS time.
constexpr uint32_t kEarliestDosTime = 0x00210000;

// What went into a tree, for the publisher's report.
struct TreeStats {
    uint64_t archiveBytes = 0;  // of the files' archives
    size_t deltaCount = 0;
    uint64_t deltaBytes = 0;
    // The archives the deltas stand in for: each delta counts its file's archive.
    uint64_t replacedArchiveBytes = 0;
};

// The last-write time of `sourcePath` as its archive entry carries it; false
// with a message when it cannot be read or is outside the DOS range.
bool ReadEntryTime(const std::string& sourcePath, uint32_t* dosTime, std::string* error);

// The time and attributes of `sourcePath` as its archive entry carries them:
// ReadEntryTime's time, read-only or archive.
bool ReadEntryStamp(const std::string& sourcePath, ArchiveEntry* entry, std::string* error);

// Writes the tree for `files` into the existing, empty folder `treeDir`. Each
// archive entry carries its file's last-write time and read-only state; the
// list's entry carries the latest of those times, so that the same release
// always gives the same bytes. False with a message in `error`, leaving
// whatever was written for the caller to remove. With `bases`, each file
// that differs from its path's file in an earlier release gets its deltas
// (tools/publish/delta_files.h), named for version `version`'s requests.
bool BuildVersionTree(const std::vector<ReleaseFile>& files, const std::string& treeDir,
                      std::string* error, const DeltaBases* bases = nullptr,
                      const std::string& version = std::string(), TreeStats* stats = nullptr);

}  // namespace publish
