// The binary delta ".lkd" (docs/delta-format.md): a fixed header, then the
// control, difference and extra streams, each compressed on its own with
// LZMA2 (raw, optionally behind the x86 branch filter). The header is read
// and judged here for the applier and written here for the maker, so both
// agree on every byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace delta {

constexpr uint8_t kMagic[4] = {'L', 'K', 'D', 'F'};
constexpr uint16_t kVersion = 1;

enum Stream { kControl, kDiff, kExtra, kStreamCount };

// How a stream is compressed.
enum class Codec : uint8_t {
    Lzma2 = 1,     // raw LZMA2
    X86Lzma2 = 2,  // x86 branch filter, then raw LZMA2
};

// Header flags.
enum : uint16_t {
    // Base and result are diffed through the x86 branch filter (X86Filter),
    // run on each kFilterBlock of either file on its own: the applier reads
    // the base filtered block by block and unfilters the result likewise.
    kFlagX86Blocks = 1,
};
constexpr uint16_t kKnownFlags = kFlagX86Blocks;
constexpr size_t kFilterBlock = 64 * 1024;

// Turns the 32-bit displacement of each x86 call or jump (E8/E9) that
// reaches within 32 MiB into its target's place counted from the file's
// start (`position` is the place of data[0]), or back. Code that moved
// then keeps the bytes of its calls to code that did not. The places it
// rewrites are the same both ways, so `Decode` undoes `Encode` exactly.
enum class FilterWay { Encode, Decode };
void X86Filter(uint8_t* data, size_t size, uint64_t position, FilterWay way);

// The largest LZMA2 dictionary a delta may ask for, per stream: the applier
// decodes the three streams side by side, so its memory stays near three
// times this whatever the sizes.
constexpr uint32_t kMaxDictionary = 4u << 20;
constexpr uint32_t kMinDictionary = 4096;

// Sizes beyond this are refused: every sum of two stays far from overflow.
constexpr uint64_t kMaxSize = uint64_t{1} << 48;

struct StreamInfo {
    Codec codec = Codec::Lzma2;
    uint32_t dictionary = kMinDictionary;
    uint64_t packed = 0;  // bytes in the delta
    uint64_t size = 0;    // bytes once decoded
};

struct Header {
    uint16_t flags = 0;
    uint64_t baseSize = 0;
    uint64_t resultSize = 0;
    std::array<StreamInfo, kStreamCount> streams{};
};

// magic 4, version 2, flags 2, base size 8, result size 8, then per stream:
// codec 1, zero 3, dictionary 4, packed 8, size 8. Little-endian.
constexpr size_t kStreamInfoSize = 24;
constexpr size_t kHeaderSize = 24 + kStreamCount * kStreamInfoSize;

// False when `bytes` is no header this version can apply: wrong magic or
// version, an unknown flag or a reserved byte set, an unknown codec, a dictionary out of
// bounds, a size past kMaxSize, or streams that cannot hold the result
// (difference + extra must equal the result size).
bool ParseHeader(const uint8_t (&bytes)[kHeaderSize], Header* header);
void FormatHeader(const Header& header, uint8_t (&bytes)[kHeaderSize]);

// One control entry: add `add` difference bytes to the base from the base
// position, copy `extra` extra bytes, then move the base position by `seek`.
struct Control {
    uint64_t add = 0;
    uint64_t extra = 0;
    int64_t seek = 0;
};

// Control entries are three LEB128 numbers, the seek zigzag-encoded; at
// most 10 bytes each.
constexpr size_t kMaxVarint = 10;
size_t PutVarint(uint64_t value, uint8_t* out);
inline uint64_t Zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ (v < 0 ? ~uint64_t{0} : 0);
}
inline int64_t Unzigzag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

}  // namespace delta
