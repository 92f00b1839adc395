#include "tools/publish/delta_match.h"

#include "sys/delta_format.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace publish {

namespace {

using Index = int64_t;  // positions and lengths, signed: scores go below zero

// How far the scan moves after a search that found nothing better.
constexpr Index kStep = 8;

// The length of the common prefix of a and b.
size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t i = 0;
    while (i + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            return i + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        }
        i += 8;
    }
    while (i < limit && a[i] == b[i]) {
        ++i;
    }
    return i;
}

}  // namespace

class DeltaMatcher::Matcher {
public:
    Matcher(const uint8_t* base, size_t baseSize, const uint8_t* result, size_t resultSize)
        : m_old(base),
          m_oldSize(static_cast<Index>(baseSize)),
          m_new(result),
          m_newSize(static_cast<Index>(resultSize)) {
        if (baseSize > 0x7FFFFFFF) {
            throw std::bad_alloc();
        }
        m_sa.resize(baseSize);
        if (baseSize > 0 && divsufsort(base, m_sa.data(), static_cast<saidx_t>(baseSize)) != 0) {
            throw std::bad_alloc();
        }
        IndexPrefixes();
    }

    void Run(Index minGain, DeltaStreams* out);

private:
    // The longest match of new[at..] in the base: its length, its place in *pos.
    Index Search(Index at, Index* pos) const;
    Index SearchRange(Index at, Index lo, Index hi, Index* pos) const;
    // Where the suffixes of each 3-byte prefix lie in the suffix array: a
    // search starts there, so most of its far reads (each a cache miss on a
    // large base) are saved.
    void IndexPrefixes();
    static uint32_t Prefix(const uint8_t* p) { return uint32_t{p[0]} << 16 | p[1] << 8 | p[2]; }
    Index Common(Index oldAt, Index newAt, Index known) const {
        Index limit = std::min(m_oldSize - oldAt, m_newSize - newAt);
        known = std::min(known, limit);
        return known + static_cast<Index>(CommonPrefix(m_old + oldAt + known, m_new + newAt + known,
                                                       static_cast<size_t>(limit - known)));
    }
    bool Agrees(Index newAt, Index offset) const {
        Index oldAt = newAt + offset;
        return oldAt >= 0 && oldAt < m_oldSize && m_old[oldAt] == m_new[newAt];
    }
    void Emit(Index newFrom, Index oldFrom, Index add, Index extra, Index nextOld);

    const uint8_t* m_old;
    Index m_oldSize;
    const uint8_t* m_new;
    Index m_newSize;
    DeltaStreams* m_out = nullptr;
    std::vector<saidx_t> m_sa;
    std::vector<uint32_t> m_prefixStart;  // 2^24 + 1 entries when the base has 3 bytes
    size_t m_lastSeekAt = 0;  // where the last entry's seek starts in the control stream
    bool m_anyEntry = false;
    int64_t m_lastSeek = 0;
};

void DeltaMatcher::Matcher::IndexPrefixes() {
    if (m_oldSize < 3) {
        return;
    }
    // Suffixes of 3 bytes or more with one prefix are contiguous in the
    // array; the two shorter ones sort before them and are left out.
    m_prefixStart.assign((size_t{1} << 24) + 1, 0);
    for (Index i = 0; i + 3 <= m_oldSize; ++i) {
        ++m_prefixStart[Prefix(m_old + i) + 1];
    }
    uint32_t at = 0;
    for (size_t key = 0; key < (size_t{1} << 24); ++key) {
        at += m_prefixStart[key + 1];
        m_prefixStart[key + 1] = at;
    }
    // Counts give each group's place among the long suffixes; the short
    // ones move everything after them in the array.
    for (Index i = 0; i < m_oldSize; ++i) {
        if (m_sa[i] + 3 > m_oldSize) {
            uint32_t key = 0;
            for (Index j = m_sa[i]; j < m_oldSize; ++j) {
                key = key << 8 | m_old[j];
            }
            key <<= 8 * (3 - (m_oldSize - m_sa[i]));
            // It sorts before every long suffix of a prefix >= its own padded.
            for (size_t k = key; k < (size_t{1} << 24) + 1; ++k) {
                ++m_prefixStart[k];
            }
        }
    }
}

Index DeltaMatcher::Matcher::Search(Index at, Index* pos) const {
    *pos = 0;
    if (m_oldSize == 0) {
        return 0;
    }
    if (!m_prefixStart.empty() && at + 3 <= m_newSize) {
        uint32_t key = Prefix(m_new + at);
        Index lo = m_prefixStart[key], hi = m_prefixStart[key + 1];
        if (lo < hi) {
            return SearchRange(at, lo, hi - 1, pos);
        }
    }
    return SearchRange(at, 0, m_oldSize - 1, pos);
}

Index DeltaMatcher::Matcher::SearchRange(Index at, Index lo, Index hi, Index* pos) const {
    // Binary search over the sorted suffixes. Both ends share at least the
    // smaller of their matches with the target, so comparing starts there.
    Index lcpLo = Common(m_sa[lo], at, 0);
    Index lcpHi = Common(m_sa[hi], at, 0);
    const Index targetSize = m_newSize - at;
    while (hi - lo > 1) {
        Index mid = lo + (hi - lo) / 2;
        Index suffix = m_sa[mid];
        Index lcp = Common(suffix, at, std::min(lcpLo, lcpHi));
        if (lcp == targetSize) {
            *pos = suffix;
            return lcp;
        }
        if (suffix + lcp == m_oldSize || m_old[suffix + lcp] < m_new[at + lcp]) {
            lo = mid;
            lcpLo = lcp;
        } else {
            hi = mid;
            lcpHi = lcp;
        }
    }
    if (lcpLo >= lcpHi) {
        *pos = m_sa[lo];
        return lcpLo;
    }
    *pos = m_sa[hi];
    return lcpHi;
}

void DeltaMatcher::Matcher::Emit(Index newFrom, Index oldFrom, Index add, Index extra,
                                 Index nextOld) {
    for (Index i = 0; i < add; ++i) {
        m_out->diff.push_back(static_cast<uint8_t>(m_new[newFrom + i] - m_old[oldFrom + i]));
    }
    m_out->extra.insert(m_out->extra.end(), m_new + newFrom + add, m_new + newFrom + add + extra);
    int64_t seek = nextOld - (oldFrom + add);
    uint8_t bytes[3 * delta::kMaxVarint];
    if (add == 0 && extra == 0) {
        if (m_anyEntry) {
            // An entry that writes nothing only moves: its move joins the
            // previous entry's (the applier refuses empty entries after the first).
            m_lastSeek += seek;
            m_out->control.resize(m_lastSeekAt);
            size_t n = delta::PutVarint(delta::Zigzag(m_lastSeek), bytes);
            m_out->control.insert(m_out->control.end(), bytes, bytes + n);
            return;
        }
    }
    size_t n = delta::PutVarint(static_cast<uint64_t>(add), bytes);
    n += delta::PutVarint(static_cast<uint64_t>(extra), bytes + n);
    m_out->control.insert(m_out->control.end(), bytes, bytes + n);
    m_lastSeekAt = m_out->control.size();
    m_lastSeek = seek;
    n = delta::PutVarint(delta::Zigzag(seek), bytes);
    m_out->control.insert(m_out->control.end(), bytes, bytes + n);
    m_anyEntry = true;
}

void DeltaMatcher::Matcher::Run(Index minGain, DeltaStreams* out) {
    m_out = out;
    m_out->control.clear();
    m_out->diff.clear();
    m_out->extra.clear();
    m_out->diff.reserve(static_cast<size_t>(m_newSize));
    m_lastSeekAt = 0;
    m_anyEntry = false;
    m_lastSeek = 0;
    Index scan = 0, len = 0, pos = 0;
    Index lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < m_newSize) {
        // Find the next place where a match beats the current offset clearly
        // (by 8 bytes), or equals what the current offset gives there.
        Index oldScore = 0;
        Index scored = scan += len;
        while (scan < m_newSize) {
            len = Search(scan, &pos);
            for (; scored < scan + len; ++scored) {
                if (Agrees(scored, lastOffset)) {
                    ++oldScore;
                }
            }
            if ((len == oldScore && len != 0) || len > oldScore + minGain) {
                break;
            }
            // No better match here: the next search starts a few bytes on,
            // as a search costs a cache miss per level. A match worth taking
            // is longer than the step, so it is found from inside and its
            // start is taken back by the backward extension below.
            Index step = std::max<Index>(1, std::min<Index>(kStep, m_newSize - scan));
            for (Index i = scan; i < scan + step; ++i) {
                if (i < scored && Agrees(i, lastOffset)) {
                    --oldScore;
                }
            }
            scan += step;
            scored = std::max(scored, scan);
        }
        if (len == oldScore && scan != m_newSize) {
            continue;
        }
        // From the last match forwards: as long as at least half agrees.
        Index forward = 0;
        {
            Index agree = 0, best = 0;
            for (Index i = 0; lastScan + i < scan && lastPos + i < m_oldSize;) {
                if (m_old[lastPos + i] == m_new[lastScan + i]) {
                    ++agree;
                }
                ++i;
                if (agree * 2 - i > best * 2 - forward) {
                    best = agree;
                    forward = i;
                }
            }
        }
        // From the new match backwards, the same way.
        Index backward = 0;
        if (scan < m_newSize) {
            Index agree = 0, best = 0;
            for (Index i = 1; scan >= lastScan + i && pos >= i; ++i) {
                if (m_old[pos - i] == m_new[scan - i]) {
                    ++agree;
                }
                if (agree * 2 - i > best * 2 - backward) {
                    best = agree;
                    backward = i;
                }
            }
        }
        // Where the two overlap, split them where the most bytes agree.
        if (lastScan + forward > scan - backward) {
            Index overlap = (lastScan + forward) - (scan - backward);
            Index score = 0, best = 0, keep = 0;
            for (Index i = 0; i < overlap; ++i) {
                if (m_new[lastScan + forward - overlap + i] ==
                    m_old[lastPos + forward - overlap + i]) {
                    ++score;
                }
                if (m_new[scan - backward + i] == m_old[pos - backward + i]) {
                    --score;
                }
                if (score > best) {
                    best = score;
                    keep = i + 1;
                }
            }
            forward += keep - overlap;
            backward -= keep;
        }
        Index extra = (scan - backward) - (lastScan + forward);
        Emit(lastScan, lastPos, forward, extra, pos - backward);
        lastScan = scan - backward;
        lastPos = pos - backward;
        lastOffset = pos - scan;
    }
}

DeltaMatcher::DeltaMatcher(const uint8_t* base, size_t baseSize, const uint8_t* result,
                           size_t resultSize)
    : m_matcher(std::make_unique<Matcher>(base, baseSize, result, resultSize)) {}

DeltaMatcher::~DeltaMatcher() = default;

void DeltaMatcher::Match(int64_t minGain, DeltaStreams* streams) {
    m_matcher->Run(minGain, streams);
}

void MatchDelta(const uint8_t* base, size_t baseSize, const uint8_t* result, size_t resultSize,
                DeltaStreams* streams) {
    DeltaMatcher(base, baseSize, result, resultSize).Match(kDefaultMinGain, streams);
}

}  // namespace publish
