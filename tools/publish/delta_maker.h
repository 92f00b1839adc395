// Making binary deltas (sys/delta_format.h): the matched streams, each
// compressed with LZMA2 at the dictionary the applier allows.
#pragma once

#include "sys/delta_patch.h"
#include "tools/publish/archive_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// The delta that turns `base` into `result`, giving the result `stamp`'s time
// and attributes when it is given. Empty when every delta found would read
// the base past the applier's budget (delta::BaseReadBudget). Throws
// std::bad_alloc when the files do not fit in memory.
std::vector<uint8_t> MakeDelta(const uint8_t* base, size_t baseSize, const uint8_t* result,
                               size_t resultSize, const DeltaStamp* stamp = nullptr);

// The time and attributes `entry` gives its file, for its deltas to give.
DeltaStamp StampOf(const ArchiveEntry& entry);

// Reads both files whole, writes the delta as the file `deltaPath` (replacing
// what lies there), giving the result the time and attributes of the file at
// `resultPath`, and its size into `deltaSize`. False with a message.
bool MakeDeltaFile(const std::string& basePath, const std::string& resultPath,
                   const std::string& deltaPath, uint64_t* deltaSize, std::string* error);

// The whole file `path` into `bytes`, when it holds at most `maxSize` bytes.
bool ReadWholeFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* bytes,
                   std::string* error);

}  // namespace publish
