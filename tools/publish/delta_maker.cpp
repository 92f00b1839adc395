#include "tools/publish/delta_maker.h"

#include "platform/fs.h"
#include "sys/delta_format.h"
#include "sys/file_helpers.h"
#include "tools/publish/archive_writer.h"
#include "tools/publish/delta_match.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/version_tree.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

namespace publish {

namespace {

// The smallest dictionary that holds the whole stream, within the applier's bound.
uint32_t DictionaryFor(size_t size) {
    uint32_t dictionary = delta::kMinDictionary;
    while (dictionary < size && dictionary < delta::kMaxDictionary) {
        dictionary *= 2;
    }
    return dictionary;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, delta::Codec codec,
                              uint32_t dictionary, bool bytewise,
                              uint32_t preset = 9 | LZMA_PRESET_EXTREME) {
    lzma_options_lzma options;
    // The extreme preset made the difference stream of an 11 MB executable
    // 12% smaller than preset 9 alone, for about 5 s per 10 MB.
    if (lzma_lzma_preset(&options, preset)) {
        throw std::bad_alloc();
    }
    options.dict_size = dictionary;
    if (bytewise) {
        // Difference bytes follow no 4-byte alignment: fewer context bits
        // and no position bits measured smaller.
        options.lc = 2;
        options.pb = 0;
    }
    lzma_filter filters[3];
    int n = 0;
    if (codec == delta::Codec::X86Lzma2) {
        filters[n++] = {LZMA_FILTER_X86, nullptr};
    }
    filters[n++] = {LZMA_FILTER_LZMA2, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    // LZMA2 stores what it cannot shrink in chunks of 64 KiB with a 3-byte
    // header each: the output never grows past this.
    std::vector<uint8_t> out(data.size() + data.size() / 1024 + 4096);
    size_t used = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &used,
                               out.size()) != LZMA_OK) {
        throw std::bad_alloc();
    }
    out.resize(used);
    return out;
}

// Runs `there` on a second thread while `here` runs on this one: the
// difference stream, the largest, is compressed beside the others, as the
// maker's time is mostly compression. An exception of either is thrown
// here once both have ended.
template <class There, class Here>
void SideBySide(There there, Here here) {
    std::exception_ptr failure;
    std::thread side([&] {
        try {
            there();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        here();
    } catch (...) {
        side.join();
        throw;
    }
    side.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The preset of the compression that judges the matches: fast, and ranks
// them as the final one does.
constexpr uint32_t kJudgePreset = 1;

// The minimum gains a new match must bring that the maker tries. bsdiff's 8
// suits versions close to each other (esbuild 0.28.1 to 0.28.2: 449,680
// bytes against 534,324 with 20); between versions far apart many matches
// are short, and an entry of one costs about as much as its bytes sent new
// (ffmpeg 4.0.3 to 4.1.0: 12,047,484 bytes with 20, 12,966,436 with 8).
constexpr int64_t kMinGains[] = {kDefaultMinGain, 20};

// The streams of the smallest delta among the kMinGains, each judged by a
// fast compression of its streams (a few seconds per 64 MB).
DeltaStreams MatchSmallest(const uint8_t* base, size_t baseSize, const uint8_t* result,
                           size_t resultSize) {
    DeltaMatcher matcher(base, baseSize, result, resultSize);
    DeltaStreams best, next;
    size_t bestSize = SIZE_MAX;
    for (int64_t gain : kMinGains) {
        matcher.Match(gain, &next);
        size_t diffSize = 0;
        size_t size = 0;
        SideBySide(
            [&] {
                diffSize = Compress(next.diff, delta::Codec::Lzma2, DictionaryFor(next.diff.size()),
                                    true, kJudgePreset)
                               .size();
            },
            [&] {
                for (const auto* stream : {&next.control, &next.extra}) {
                    size += Compress(*stream, delta::Codec::Lzma2, DictionaryFor(stream->size()),
                                     false, kJudgePreset)
                                .size();
                }
            });
        size += diffSize;
        if (size < bestSize) {
            bestSize = size;
            best.control.swap(next.control);
            best.diff.swap(next.diff);
            best.extra.swap(next.extra);
        }
    }
    return best;
}

// The codec of the extra stream: the branch filter turns the relative call
// targets of new code into absolute ones, which repeat; kept when smaller.
// A large stream is judged on its first 4 MiB, so it is compressed once.
delta::Codec ExtraCodec(const std::vector<uint8_t>& extra, uint32_t dictionary,
                        std::vector<uint8_t>* plainOut) {
    constexpr size_t kSample = 4u << 20;
    std::vector<uint8_t> sample(extra.begin(), extra.begin() + std::min(extra.size(), kSample));
    std::vector<uint8_t> plain = Compress(sample, delta::Codec::Lzma2, dictionary, false);
    std::vector<uint8_t> x86 = Compress(sample, delta::Codec::X86Lzma2, dictionary, false);
    if (extra.size() <= kSample && plain.size() <= x86.size()) {
        plainOut->swap(plain);
    }
    return x86.size() < plain.size() ? delta::Codec::X86Lzma2 : delta::Codec::Lzma2;
}

// Executables (PE or ELF) are diffed through the x86 branch filter: it
// made the delta of ffmpeg.exe 4.0.3 to 4.1.0 1.4% smaller, of 7za.exe
// 5.1.1 to 5.2.0 6% smaller, of esbuild.exe 0.28.1 to 0.28.2 5% larger.
bool LooksLikeCode(const uint8_t* bytes, size_t size) {
    return (size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') || (size >= 4 && std::memcmp(bytes,
                                                                                          "\x7F"
                                                                                          "ELF",
                                                                                          4) == 0);
}

constexpr size_t kTryBothUpTo = 32u << 20;

// A copy of `bytes` filtered block by block, as the applier reads it.
std::vector<uint8_t> FilteredBlocks(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out(bytes, bytes + size);
    for (size_t at = 0; at < size; at += delta::kFilterBlock) {
        delta::X86Filter(out.data() + at, std::min(delta::kFilterBlock, size - at), at,
                         delta::FilterWay::Encode);
    }
    return out;
}

// The delta of `result` from `base`, both as the header's flags say they
// are read (already filtered when they ask for it).
// Empty when the applier would refuse it for reading the base too often.
std::vector<uint8_t> Pack(const uint8_t* base, size_t baseSize, const uint8_t* result,
                          size_t resultSize, uint16_t flags, const DeltaStamp* stamp) {
    DeltaStreams streams = MatchSmallest(base, baseSize, result, resultSize);
    delta::Header header;
    header.flags = flags;
    header.baseSize = baseSize;
    header.resultSize = resultSize;
    if (delta::BaseBytesRead(header, streams.control.data(), streams.control.size()) >
        delta::BaseReadBudget(header)) {
        return std::vector<uint8_t>();
    }
    if (stamp && stamp->given) {
        header.flags |= delta::kFlagStamp;
        header.dosTime = stamp->dosTime;
        header.attributes = stamp->attributes & kUnpackedFileAttributes;
    }
    std::vector<uint8_t> packed[delta::kStreamCount];
    const std::vector<uint8_t>* raw[delta::kStreamCount] = {&streams.control, &streams.diff,
                                                            &streams.extra};
    for (int s = 0; s < delta::kStreamCount; ++s) {
        header.streams[s].dictionary = DictionaryFor(raw[s]->size());
        header.streams[s].size = raw[s]->size();
    }
    delta::StreamInfo& extra = header.streams[delta::kExtra];
    extra.codec = ExtraCodec(streams.extra, extra.dictionary, &packed[delta::kExtra]);
    SideBySide(
        [&] {
            packed[delta::kDiff] = Compress(streams.diff, delta::Codec::Lzma2,
                                            header.streams[delta::kDiff].dictionary, true);
        },
        [&] {
            packed[delta::kControl] = Compress(streams.control, delta::Codec::Lzma2,
                                               header.streams[delta::kControl].dictionary, false);
            if (packed[delta::kExtra].empty()) {
                packed[delta::kExtra] =
                    Compress(streams.extra, extra.codec, extra.dictionary, false);
            }
        });
    for (int s = 0; s < delta::kStreamCount; ++s) {
        header.streams[s].packed = packed[s].size();
    }
    uint8_t bytes[delta::kHeaderSize];
    delta::FormatHeader(header, bytes);
    std::vector<uint8_t> out(bytes, bytes + sizeof bytes);
    if (header.flags & delta::kFlagStamp) {
        uint8_t stamped[delta::kStampSize];
        delta::FormatStamp(header, stamped);
        out.insert(out.end(), stamped, stamped + sizeof stamped);
    }
    for (const auto& stream : packed) {
        out.insert(out.end(), stream.begin(), stream.end());
    }
    return out;
}

}  // namespace

std::vector<uint8_t> MakeDelta(const uint8_t* base, size_t baseSize, const uint8_t* result,
                               size_t resultSize, const DeltaStamp* stamp) {
    if (!LooksLikeCode(result, resultSize) || !LooksLikeCode(base, baseSize)) {
        return Pack(base, baseSize, result, resultSize, 0, stamp);
    }
    std::vector<uint8_t> filtered;
    {
        std::vector<uint8_t> filteredBase = FilteredBlocks(base, baseSize);
        std::vector<uint8_t> filteredResult = FilteredBlocks(result, resultSize);
        filtered = Pack(filteredBase.data(), baseSize, filteredResult.data(), resultSize,
                        delta::kFlagX86Blocks, stamp);
    }
    // The filter does not always pay (Go's code, whose calls mostly move
    // with their targets): a small file is diffed both ways, the smaller kept.
    if (resultSize <= kTryBothUpTo || filtered.empty()) {
        std::vector<uint8_t> plain = Pack(base, baseSize, result, resultSize, 0, stamp);
        if (filtered.empty() || (!plain.empty() && plain.size() < filtered.size())) {
            return plain;
        }
    }
    return filtered;
}

DeltaStamp StampOf(const ArchiveEntry& entry) {
    DeltaStamp stamp;
    stamp.given = true;
    stamp.dosTime = entry.dosTime;
    stamp.attributes = entry.attributes & kUnpackedFileAttributes;
    return stamp;
}

bool ReadWholeFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* bytes,
                   std::string* error) {
    platform::File file;
    int64_t size = 0;
    if (!file.Open(path.c_str(), platform::File::Mode::ReadDenyWrite) ||
        !file.Seek(0, SEEK_END, &size) || !file.Seek(0, SEEK_SET)) {
        *error = "cannot open " + Printable(path) + " (error " +
                 std::to_string(platform::LastFileError()) + ")";
        return false;
    }
    if (static_cast<uint64_t>(size) > maxSize || static_cast<uint64_t>(size) > SIZE_MAX / 2) {
        *error = Printable(path) + " is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes->size()) {
        long got = file.Read(bytes->data() + done, bytes->size() - done);
        if (got <= 0) {
            *error = "cannot read " + Printable(path);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool MakeDeltaFile(const std::string& basePath, const std::string& resultPath,
                   const std::string& deltaPath, uint64_t* deltaSize, std::string* error) {
    std::vector<uint8_t> delta;
    try {
        std::vector<uint8_t> base, result;
        if (!ReadWholeFile(basePath, kMaxFileSize, &base, error) ||
            !ReadWholeFile(resultPath, kMaxFileSize, &result, error)) {
            return false;
        }
        ArchiveEntry entry;
        if (!ReadEntryStamp(resultPath, &entry, error)) {
            return false;
        }
        DeltaStamp stamp = StampOf(entry);
        delta = MakeDelta(base.data(), base.size(), result.data(), result.size(), &stamp);
        if (delta.empty()) {
            *error = "every delta of " + Printable(resultPath) +
                     " found reads its base too often to be applied";
            return false;
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory making the delta of " + Printable(resultPath);
        return false;
    }
    platform::File out;
    if (!out.Open(deltaPath.c_str(), platform::File::Mode::CreateAlways) ||
        !out.Write(delta.data(), delta.size()) || !out.Close()) {
        *error = "cannot write " + Printable(deltaPath) + " (error " +
                 std::to_string(platform::LastFileError()) + ")";
        return false;
    }
    *deltaSize = delta.size();
    return true;
}

}  // namespace publish
