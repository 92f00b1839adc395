// The name a file is written under before it takes its own: beside it, in
// this program's own pattern, so that a file under its own name is always
// complete and a leftover of an interrupted run is found and replaced.
#pragma once

#include <string>

// The staging file of `target`: a short name of this program's own pattern
// in the same folder, derived from the target's name, never longer than the
// path buffers allow where the target fits. Empty when none fits.
//
// Two names may share one: `another` (from 1 on) gives the target further
// names of the same pattern, each its own, for when the first is taken by
// another file's staging.
std::string StagingPathFor(const std::string& target, unsigned another = 0);

// The staging name (one level, no folder) of the file `name` in the folder
// at `folderPath`, as StagingPathFor gives it; empty when none fits.
std::string StagingNameFor(const std::string& folderPath, const std::string& name,
                           unsigned another = 0);
