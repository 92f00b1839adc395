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
    // The header is followed by the result's stamp (kStampSize bytes): the
    // DOS date and time and the DOS attributes the rebuilt file takes, as an
    // unpacked file takes its entry's. Deltas without it still apply.
    kFlagStamp = 2,
};
constexpr uint16_t kKnownFlags = kFlagX86Blocks | kFlagStamp;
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
    // With kFlagStamp: DOS date << 16 | DOS time (local time), and the DOS
    // attributes (within kUnpackedFileAttributes).
    uint32_t dosTime = 0;
    uint32_t attributes = 0;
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

// The stamp after the header: DOS time 4, DOS attributes 4. False for
// attributes outside kUnpackedFileAttributes.
constexpr size_t kStampSize = 8;
bool ParseStamp(const uint8_t (&bytes)[kStampSize], Header* header);
void FormatStamp(const Header& header, uint8_t (&bytes)[kStampSize]);

// Where the streams start: after the header and, with kFlagStamp, the stamp.
inline uint64_t StreamsOffset(const Header& header) {
    return kHeaderSize + ((header.flags & kFlagStamp) ? kStampSize : 0);
}

// The base blocks an applier holds at once, each as it was read (and
// filtered); the least recently used gives way to the next one read.
constexpr size_t kHeldBlocks = 16;

// Which base blocks are held, by their starts.
class HeldBlocks {
public:
    HeldBlocks();
    // True with the slot of the block that starts at `start` when it is
    // held; false with the slot to read it into (now counted as holding it).
    bool Find(uint64_t start, size_t* slot);
    // The slot holds nothing (its read failed).
    void Forget(size_t slot);

private:
    uint64_t m_start[kHeldBlocks];
    uint64_t m_used[kHeldBlocks];
    uint64_t m_clock = 0;
};

// What reading the base may cost in all, each block read counting whole: a
// few times the base and the result. Controls that step back and forth
// between more blocks than are held would read a block for every few bytes
// of the result; the applier refuses them once they pass this, and the
// maker never writes them.
constexpr uint64_t kBaseReadFactor = 8;
inline uint64_t BaseReadBudget(const Header& header) {
    return kBaseReadFactor * (header.baseSize + header.resultSize) + kHeldBlocks * kFilterBlock;
}

// The base bytes an applier reads for `control` (the raw control stream)
// from a base of header.baseSize bytes; UINT64_MAX for controls it would
// refuse.
uint64_t BaseBytesRead(const Header& header, const uint8_t* control, size_t size);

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
