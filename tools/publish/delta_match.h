// The matching half of the delta maker: which regions of the new file are
// taken from the base (as byte differences, mostly zero where code moved
// and its addresses changed), and which come as new bytes. A suffix array of
// the base finds, for each place of the new file, the longest match; runs
// that mostly agree with the last offset are kept as approximate matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace publish {

// The three uncompressed streams of a delta (sys/delta_format.h).
struct DeltaStreams {
    std::vector<uint8_t> control;  // LEB128 add, extra, zigzag seek per entry
    std::vector<uint8_t> diff;
    std::vector<uint8_t> extra;
};

// Fills `streams` so that applying them to `base` gives `result`. Throws
// std::bad_alloc when the suffix array does not fit; the base is at most
// 2 GiB - 1 bytes (the suffix array's index is 32 bits).
void MatchDelta(const uint8_t* base, size_t baseSize, const uint8_t* result, size_t resultSize,
                DeltaStreams* streams);

}  // namespace publish
