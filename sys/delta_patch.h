// Applying a binary delta (sys/delta_format.h) to the base file it was made
// from. Streaming and bounded: the base is read by seeks, the result written
// in order, and memory stays at a few MiB whatever the sizes (the LZMA2
// dictionaries are capped by the format), so a 32-bit client can rebuild a
// file of any size it may install. Every control value is checked against
// the header's sizes before it is acted on: a hostile delta can make a wrong
// result, never a read or write out of bounds.
#pragma once

#include "platform/fs.h"

#include <cstddef>
#include <cstdint>
#include <functional>

enum class DeltaApply {
    Applied,      // `out` holds the whole result, the delta read through exactly
    Malformed,    // not a delta, or one whose streams or controls disagree
    WrongBase,    // the base's size is not the one the delta was made from
    TooLarge,     // the result would be larger than the caller allows
    TooCostly,    // the controls would read the base far more than once
    ReadFailed,   // the delta or the base could not be read
    WriteFailed,  // the result could not be written
};

// Sees every result byte once, in order, as it is written.
using DeltaSink = std::function<void(const void* data, size_t size)>;

// The time and attributes the delta gives its result, when it gives them.
struct DeltaStamp {
    bool given = false;
    uint32_t dosTime = 0;     // DOS date << 16 | DOS time, local time
    uint32_t attributes = 0;  // DOS attributes, within kUnpackedFileAttributes
};

// Reads the delta from the start of `delta`, the base anywhere in `base`, and
// writes the result to `out` from its current place. On any outcome but
// Applied, `out` holds an unfinished result for the caller to discard. The
// base is read a block at a time, each block read at most costing its
// bytes: controls that would read more than delta::BaseReadBudget are
// refused (TooCostly) once they pass it. `stamp`, when given, receives the
// result's time and attributes for the caller to set once it has judged
// the result.
DeltaApply ApplyDelta(platform::File& delta, platform::File& base, platform::File& out,
                      uint64_t maxResult, const DeltaSink& sink = DeltaSink(),
                      DeltaStamp* stamp = nullptr);

// A short name for an outcome, for messages and logs.
const char* DeltaApplyName(DeltaApply outcome);
