// The matching half of the delta maker: which regions of the new file are
// taken from the base (as byte differences, mostly zero where code moved
// and its addresses changed), and which come as new bytes. A suffix array of
// the base finds, for each place of the new file, the longest match; runs
// that mostly agree with the last offset are kept as approximate matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace publish {

// The three uncompressed streams of a delta (sys/delta_format.h).
struct DeltaStreams {
    std::vector<uint8_t> control;  // LEB128 add, extra, zigzag seek per entry
    std::vector<uint8_t> diff;
    std::vector<uint8_t> extra;
};

// A new match is taken where it gives more than this many bytes beyond
// what the current offset gives there (bsdiff's choice).
constexpr int64_t kDefaultMinGain = 8;

// The suffix array of the base, built once, for matching at several
// settings. Throws std::bad_alloc when it does not fit; the base is at most
// 2 GiB - 1 bytes (the suffix array's index is 32 bits). Both files must
// outlive it.
class DeltaMatcher {
public:
    DeltaMatcher(const uint8_t* base, size_t baseSize, const uint8_t* result, size_t resultSize);
    ~DeltaMatcher();
    DeltaMatcher(const DeltaMatcher&) = delete;
    DeltaMatcher& operator=(const DeltaMatcher&) = delete;

    // Fills `streams` (replacing what they held) so that applying them to
    // the base gives the result; `minGain` as kDefaultMinGain. A higher one
    // makes fewer, longer entries: fewer control bytes and more new bytes.
    void Match(int64_t minGain, DeltaStreams* streams);

private:
    class Matcher;
    std::unique_ptr<Matcher> m_matcher;
};

// Fills `streams` so that applying them to `base` gives `result`. Throws
// std::bad_alloc when the suffix array does not fit; the base is at most
// 2 GiB - 1 bytes (the suffix array's index is 32 bits).
void MatchDelta(const uint8_t* base, size_t baseSize, const uint8_t* result, size_t resultSize,
                DeltaStreams* streams);

}  // namespace publish
