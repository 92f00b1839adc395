// The deltas a version tree offers: for each file that differs from the file
// of the same path in an earlier release, the delta from that file, beside
// the file's archive (layout::DeltaPath), when it is smaller than the archive.
#pragma once

#include "engine/list/delta_offers.h"
#include "sys/delta_patch.h"
#include "tools/publish/list_writer.h"
#include "tools/publish/release_walk.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace publish {

// The earlier releases' files by list path, in the order given (the first
// release's delta is offered first).
struct DeltaBases {
    std::vector<std::map<std::string, std::string>> releases;  // list path -> file
};

// Walks each folder of `oldReleases` as a release, its names read as the new
// release's are. False with a message.
bool ReadDeltaBases(const std::vector<std::string>& oldReleases, NameBytes names, DeltaBases* bases,
                    std::string* error);

// What the deltas of one file need to know of the tree.
struct DeltaTarget {
    std::string treeDir;
    std::string version;
    std::set<std::string> takenUpper;  // upper-cased list paths of the tree's folders
    uint64_t archiveSize = 0;          // of the file's archive
    DeltaStamp stamp;                  // the file's, as its archive's entry carries them
};

// Writes the deltas of `file` (whose list entry `entry` is complete but for
// them) and adds their offers to `entry`. Each delta gives the file the
// time and attributes its archive gives it. Bases equal to the file, bases
// whose delta name another base already took, deltas not smaller than the
// archive and bases no delta within the applier's reading budget is made
// from are left out. False with a message when a file cannot be
// read or written.
bool WriteFileDeltas(const DeltaBases& bases, const ReleaseFile& file, const DeltaTarget& target,
                     ListEntry* entry, std::string* error);

// Drops offers from the end of `entry`, and removes their files below
// `treeDir`, until its line fits the client's line limit (kListLineLimit).
void FitListLine(ListEntry* entry, const std::string& treeDir);

}  // namespace publish
