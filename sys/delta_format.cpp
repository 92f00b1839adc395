/*
 * Reads and writes the delta's fixed little-endian header and its optional stamp, checking every
 * field against the format's bounds before an applier relies on it. It also holds the x86 branch
 * filter run on blocks of base and result, and the least-recently-used table of held base blocks.
 * BaseBytesRead walks a raw control stream without touching data, splitting base runs into blocks
 * through the same HeldBlocks table, so a control can be priced against BaseReadBudget. PutVarint
 * writes the LEB128 numbers the control stream is made of.
 */
#include "sys/delta_format.h"

#include "sys/file_helpers.h"

#include <algorithm>
#include <cstring>

namespace delta {

namespace {

// Little-endian: the loop starts at the highest byte and shifts left, so p[0] ends lowest; {0x01,
// 0x02} with two bytes gives 0x0201.
uint64_t Load(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

// Only the low `bytes` bytes of `v` are written, lowest first.
void Store(uint64_t v, uint8_t* p, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

bool KnownCodec(uint8_t codec) {
    return codec == static_cast<uint8_t>(Codec::Lzma2) ||
           codec == static_cast<uint8_t>(Codec::X86Lzma2);
}

}  // namespace

// Magic, version and unknown flags are refused before any field is stored; on false, `header` may
// be partly filled.
bool ParseHeader(const uint8_t (&bytes)[kHeaderSize], Header* header) {
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || Load(bytes + 4, 2) != kVersion ||
        (Load(bytes + 6, 2) & ~uint64_t{kKnownFlags}) != 0) {
        return false;
    }
    header->flags = static_cast<uint16_t>(Load(bytes + 6, 2));
    header->baseSize = Load(bytes + 8, 8);
    header->resultSize = Load(bytes + 16, 8);
    if (header->baseSize > kMaxSize || header->resultSize > kMaxSize) {
        return false;
    }
    for (int s = 0; s < kStreamCount; ++s) {
        const uint8_t* p = bytes + 24 + s * kStreamInfoSize;
        StreamInfo& info = header->streams[s];
        // An unknown codec or any of the three reserved bytes set is refused.
        if (!KnownCodec(p[0]) || Load(p + 1, 3) != 0) {
            return false;
        }
        info.codec = static_cast<Codec>(p[0]);
        info.dictionary = static_cast<uint32_t>(Load(p + 4, 4));
        info.packed = Load(p + 8, 8);
        info.size = Load(p + 16, 8);
        if (info.dictionary < kMinDictionary || info.dictionary > kMaxDictionary ||
            info.packed > kMaxSize || info.size > kMaxSize) {
            return false;
        }
    }
    // Every result byte comes from the difference or the extra stream.
    return header->streams[kDiff].size + header->streams[kExtra].size == header->resultSize;
}

void FormatHeader(const Header& header, uint8_t (&bytes)[kHeaderSize]) {
    // Zeroing first leaves each stream's three reserved bytes at zero, which ParseHeader requires.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, kMagic, sizeof kMagic);
    Store(kVersion, bytes + 4, 2);
    Store(header.flags, bytes + 6, 2);
    Store(header.baseSize, bytes + 8, 8);
    Store(header.resultSize, bytes + 16, 8);
    for (int s = 0; s < kStreamCount; ++s) {
        uint8_t* p = bytes + 24 + s * kStreamInfoSize;
        const StreamInfo& info = header.streams[s];
        p[0] = static_cast<uint8_t>(info.codec);
        Store(info.dictionary, p + 4, 4);
        Store(info.packed, p + 8, 8);
        Store(info.size, p + 16, 8);
    }
}

bool ParseStamp(const uint8_t (&bytes)[kStampSize], Header* header) {
    header->dosTime = static_cast<uint32_t>(Load(bytes, 4));
    header->attributes = static_cast<uint32_t>(Load(bytes + 4, 4));
    // Both fields are stored even when the attributes are refused.
    return (header->attributes & ~kUnpackedFileAttributes) == 0;
}

void FormatStamp(const Header& header, uint8_t (&bytes)[kStampSize]) {
    Store(header.dosTime, bytes, 4);
    Store(header.attributes, bytes + 4, 4);
}

void X86Filter(uint8_t* data, size_t size, uint64_t position, FilterWay way) {
    // Displacements of 26 bits, sign-extended: the top byte is one of FE,
    // FF, 00, 01 before and after. An opcode whose top byte is out of range
    // rewrites nothing in the next three places, whose low bytes would
    // otherwise differ between the ways: so both ways pick the same places.
    constexpr uint32_t kBits = 26;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    size_t blocked = 0;
    // Stops while an opcode and its four displacement bytes still fit; the last four bytes are
    // never rewritten.
    for (size_t i = 0; i + 5 <= size;) {
        // Matches both E8 and E9.
        if ((data[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        // Adding 2 maps FE, FF, 00, 01 to 0 to 3; top byte 0x02 gives 4 and is refused.
        if (i < blocked || static_cast<uint8_t>(data[i + 4] + 2) > 3) {
            blocked = i + 4;
            ++i;
            continue;
        }
        uint32_t value = static_cast<uint32_t>(Load(data + i + 1, 4));
        // The place just after the instruction, cut to 32 bits: position 0, i 16 gives 21, so
        // displacement 0x10 encodes as 0x25.
        uint32_t from = static_cast<uint32_t>(position + i + 5);
        value = way == FilterWay::Encode ? value + from : value - from;
        value &= kMask;
        if (value & (1u << (kBits - 1))) {
            value |= ~kMask;
        }
        Store(value, data + i + 1, 4);
        // The displacement bytes are skipped so they are never taken for opcodes.
        i += 5;
    }
}

HeldBlocks::HeldBlocks() {
    for (size_t i = 0; i < kHeldBlocks; ++i) {
        // No block starts at UINT64_MAX, so an empty slot never matches.
        m_start[i] = UINT64_MAX;
        m_used[i] = 0;
    }
}

bool HeldBlocks::Find(uint64_t start, size_t* slot) {
    size_t oldest = 0;
    for (size_t i = 0; i < kHeldBlocks; ++i) {
        if (m_start[i] == start) {
            m_used[i] = ++m_clock;
            *slot = i;
            return true;
        }
        // Empty slots have use 0 and are taken first; on ties the lowest index wins.
        if (m_used[i] < m_used[oldest]) {
            oldest = i;
        }
    }
    // A miss claims the slot at once, as if the block were now read.
    m_start[oldest] = start;
    m_used[oldest] = ++m_clock;
    *slot = oldest;
    return false;
}

void HeldBlocks::Forget(size_t slot) {
    // Use 0 makes this slot the next one taken.
    m_start[slot] = UINT64_MAX;
    m_used[slot] = 0;
}

// Only difference bytes read the base; extra bytes are ignored. Base 100000, one add of 70000 from
// 0: blocks at 0 and 65536 count 65536 and 34464, so 100000.
uint64_t BaseBytesRead(const Header& header, const uint8_t* control, size_t size) {
    HeldBlocks held;
    uint64_t read = 0, at = 0;
    size_t pos = 0;
    auto next = [&](uint64_t* value) {
        *value = 0;
        for (int shift = 0; shift < 64 && pos < size; shift += 7) {
            uint8_t byte = control[pos++];
            *value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    };
    while (pos < size) {
        uint64_t add = 0, extra = 0, seek = 0;
        // `at` never passes baseSize, so the subtraction cannot wrap.
        if (!next(&add) || !next(&extra) || !next(&seek) || add > header.baseSize - at) {
            return UINT64_MAX;
        }
        for (uint64_t end = at + add; at < end;) {
            uint64_t start = at - at % kFilterBlock;
            size_t slot = 0;
            if (!held.Find(start, &slot)) {
                read += std::min<uint64_t>(kFilterBlock, header.baseSize - start);
            }
            at = std::min(end, start + kFilterBlock);
        }
        int64_t move = Unzigzag(seek);
        // Negating move + 1 avoids overflow at INT64_MIN; move -1 gives distance 1.
        uint64_t distance =
            move < 0 ? static_cast<uint64_t>(-(move + 1)) + 1 : static_cast<uint64_t>(move);
        if (move < 0 ? distance > at : distance > header.baseSize - at) {
            return UINT64_MAX;
        }
        at = move < 0 ? at - distance : at + distance;
    }
    return read;
}

// Seven bits per byte, lowest first, high bit set on all but the last: 300 gives AC 02. `out`
// needs room for kMaxVarint bytes.
size_t PutVarint(uint64_t value, uint8_t* out) {
    size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<uint8_t>(value);
    return n;
}

}  // namespace delta
