#include "sys/delta_patch.h"

#include "sys/delta_format.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using delta::Header;
using delta::StreamInfo;

// The result is written, and the base read, in blocks of the filter's size.
constexpr size_t kBlock = delta::kFilterBlock;
constexpr size_t kInBlock = 16 * 1024;
constexpr size_t kDecodedBlock = 4 * 1024;

// Reads exactly `size` bytes: false on an error or a file shorter than that.
bool ReadExactly(platform::File& file, void* buffer, size_t size) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        long got = file.Read(at, size);
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// One compressed stream of the delta, decoded on demand. The three streams
// share the delta file: each read seeks to its own next compressed byte.
class StreamDecoder {
public:
    explicit StreamDecoder(platform::File& file)
        : m_file(file), m_in(new uint8_t[kInBlock]), m_decoded(new uint8_t[kDecodedBlock]) {}
    ~StreamDecoder() { lzma_end(&m_lzma); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    DeltaApply Start(const StreamInfo& info, uint64_t offset) {
        m_offset = offset;
        m_packedLeft = info.packed;
        m_sizeLeft = info.size;
        lzma_options_lzma options{};
        options.dict_size = info.dictionary;
        lzma_filter filters[3];
        int n = 0;
        if (info.codec == delta::Codec::X86Lzma2) {
            filters[n++] = {LZMA_FILTER_X86, nullptr};
        }
        filters[n++] = {LZMA_FILTER_LZMA2, &options};
        filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
        // The dictionary is bounded by the header; this also bounds what the
        // filters around it may take.
        if (lzma_raw_decoder_memusage(filters) > delta::kMaxDictionary + (1u << 20)) {
            return DeltaApply::Malformed;
        }
        return lzma_raw_decoder(&m_lzma, filters) == LZMA_OK ? DeltaApply::Applied
                                                             : DeltaApply::Malformed;
    }

    uint64_t Left() const { return m_sizeLeft; }

    // Exactly `size` decoded bytes; never more than the header declared.
    // Small reads (controls of a byte or two) are served from a decoded
    // buffer: one call of the decoder per entry would cost far more than
    // the entry's bytes.
    DeltaApply Read(uint8_t* out, size_t size) {
        if (size > m_sizeLeft) {
            return DeltaApply::Malformed;
        }
        size_t buffered = std::min(size, m_decodedEnd - m_decodedAt);
        std::memcpy(out, m_decoded.get() + m_decodedAt, buffered);
        m_decodedAt += buffered;
        m_sizeLeft -= buffered;
        out += buffered;
        size -= buffered;
        if (size == 0) {
            return DeltaApply::Applied;
        }
        // The buffer is empty: what is left undecoded is m_sizeLeft.
        if (size >= kDecodedBlock) {
            m_sizeLeft -= size;
            return Decode(out, size);
        }
        size_t fill = static_cast<size_t>(std::min<uint64_t>(kDecodedBlock, m_sizeLeft));
        DeltaApply decoded = Decode(m_decoded.get(), fill);
        if (decoded != DeltaApply::Applied) {
            return decoded;
        }
        std::memcpy(out, m_decoded.get(), size);
        m_decodedAt = size;
        m_decodedEnd = fill;
        m_sizeLeft -= size;
        return DeltaApply::Applied;
    }

    // All declared bytes were read: the stream must end there, on its last
    // compressed byte.
    DeltaApply Finish() {
        if (m_sizeLeft != 0) {
            return DeltaApply::Malformed;
        }
        uint8_t spare;
        while (!m_ended) {
            m_lzma.next_out = &spare;
            m_lzma.avail_out = 1;
            DeltaApply step = Step();
            if (step != DeltaApply::Applied) {
                return step;
            }
            if (m_lzma.avail_out == 0) {
                return DeltaApply::Malformed;  // decodes to more than declared
            }
        }
        return m_packedLeft == 0 && m_lzma.avail_in == 0 ? DeltaApply::Applied
                                                         : DeltaApply::Malformed;
    }

private:
    // Exactly `size` bytes from the decoder.
    DeltaApply Decode(uint8_t* out, size_t size) {
        m_lzma.next_out = out;
        m_lzma.avail_out = size;
        while (m_lzma.avail_out > 0) {
            DeltaApply step = Step();
            if (step != DeltaApply::Applied) {
                return step;
            }
            if (m_ended && m_lzma.avail_out > 0) {
                return DeltaApply::Malformed;  // ended short of its declared size
            }
        }
        return DeltaApply::Applied;
    }

    // One call of the decoder, with input fetched when it has none.
    DeltaApply Step() {
        if (m_lzma.avail_in == 0 && m_packedLeft > 0) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(kInBlock, m_packedLeft));
            if (!m_file.Seek(static_cast<int64_t>(m_offset), SEEK_SET) ||
                !ReadExactly(m_file, m_in.get(), take)) {
                return DeltaApply::ReadFailed;
            }
            m_offset += take;
            m_packedLeft -= take;
            m_lzma.next_in = m_in.get();
            m_lzma.avail_in = take;
        }
        size_t outBefore = m_lzma.avail_out;
        size_t inBefore = m_lzma.avail_in;
        lzma_ret ret = lzma_code(&m_lzma, LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            m_ended = true;
            return DeltaApply::Applied;
        }
        if (ret != LZMA_OK) {
            return DeltaApply::Malformed;
        }
        // No input left and none taken nor given: the stream is cut short.
        if (m_lzma.avail_out == outBefore && m_lzma.avail_in == inBefore && inBefore == 0 &&
            m_packedLeft == 0) {
            return DeltaApply::Malformed;
        }
        return DeltaApply::Applied;
    }

    platform::File& m_file;
    lzma_stream m_lzma = LZMA_STREAM_INIT;
    std::unique_ptr<uint8_t[]> m_in;
    std::unique_ptr<uint8_t[]> m_decoded;  // decoded, not yet read: m_decodedAt to m_decodedEnd
    size_t m_decodedAt = 0;
    size_t m_decodedEnd = 0;
    uint64_t m_offset = 0;
    uint64_t m_packedLeft = 0;
    uint64_t m_sizeLeft = 0;
    bool m_ended = false;
};

// The control stream's numbers, read through a small buffer.
class ControlReader {
public:
    explicit ControlReader(StreamDecoder& stream) : m_stream(stream) {}

    bool AtEnd() const { return m_pos == m_end && m_stream.Left() == 0; }

    DeltaApply Next(uint64_t* value) {
        uint64_t v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (m_pos == m_end) {
                size_t take =
                    static_cast<size_t>(std::min<uint64_t>(sizeof m_buffer, m_stream.Left()));
                if (take == 0) {
                    return DeltaApply::Malformed;
                }
                DeltaApply read = m_stream.Read(m_buffer, take);
                if (read != DeltaApply::Applied) {
                    return read;
                }
                m_pos = 0;
                m_end = take;
            }
            uint8_t byte = m_buffer[m_pos++];
            // The tenth byte holds the 64th bit alone.
            if (shift == 63 && byte > 1) {
                return DeltaApply::Malformed;
            }
            v |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                *value = v;
                return DeltaApply::Applied;
            }
        }
        return DeltaApply::Malformed;
    }

private:
    StreamDecoder& m_stream;
    uint8_t m_buffer[4096];
    size_t m_pos = 0;
    size_t m_end = 0;
};

// The result, written in order through a buffer and shown to the sink.
// With the x86 flag the buffer is unfiltered before it goes: it fills from
// one block's start to the next's, as the maker filtered the result.
class ResultWriter {
public:
    ResultWriter(platform::File& out, const DeltaSink& sink)
        : m_out(out), m_sink(sink), m_buffer(new uint8_t[kBlock]) {}

    void Unfilter(bool x86) { m_x86 = x86; }

    // Room for up to kBlock bytes at the buffer's end.
    uint8_t* Room(size_t* room) {
        *room = kBlock - m_fill;
        return m_buffer.get() + m_fill;
    }
    bool Commit(size_t size) {
        m_fill += size;
        return m_fill < kBlock || Flush();
    }
    bool Flush() {
        if (m_fill == 0) {
            return true;
        }
        if (m_x86) {
            delta::X86Filter(m_buffer.get(), m_fill, m_written, delta::FilterWay::Decode);
        }
        m_written += m_fill;
        if (!m_out.Write(m_buffer.get(), m_fill)) {
            return false;
        }
        if (m_sink) {
            m_sink(m_buffer.get(), m_fill);
        }
        m_fill = 0;
        return true;
    }

private:
    platform::File& m_out;
    const DeltaSink& m_sink;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_fill = 0;
    uint64_t m_written = 0;
    bool m_x86 = false;
};

class Applier {
public:
    Applier(platform::File& deltaFile, platform::File& base, platform::File& out,
            const DeltaSink& sink)
        : m_base(base),
          m_streams{StreamDecoder(deltaFile), StreamDecoder(deltaFile), StreamDecoder(deltaFile)},
          m_writer(out, sink) {}

    DeltaApply Run(const Header& header) {
        m_header = header;
        m_budget = delta::BaseReadBudget(header);
        // No more blocks than the base has.
        uint64_t blocks = (header.baseSize + kBlock - 1) / kBlock;
        m_baseBlocks.reset(
            new uint8_t[static_cast<size_t>(std::min<uint64_t>(delta::kHeldBlocks, blocks)) *
                        kBlock]);
        m_writer.Unfilter((header.flags & delta::kFlagX86Blocks) != 0);
        uint64_t offset = delta::StreamsOffset(header);
        for (int s = 0; s < delta::kStreamCount; ++s) {
            DeltaApply started = m_streams[s].Start(header.streams[s], offset);
            if (started != DeltaApply::Applied) {
                return started;
            }
            offset += header.streams[s].packed;
        }
        ControlReader control(m_streams[delta::kControl]);
        while (!control.AtEnd()) {
            uint64_t add = 0, extra = 0, seek = 0;
            DeltaApply read = control.Next(&add);
            if (read == DeltaApply::Applied) read = control.Next(&extra);
            if (read == DeltaApply::Applied) read = control.Next(&seek);
            if (read != DeltaApply::Applied) {
                return read;
            }
            DeltaApply done = Entry(add, extra, delta::Unzigzag(seek));
            if (done != DeltaApply::Applied) {
                return done;
            }
        }
        if (m_newPos != header.resultSize) {
            return DeltaApply::Malformed;
        }
        for (auto& stream : m_streams) {
            DeltaApply finished = stream.Finish();
            if (finished != DeltaApply::Applied) {
                return finished;
            }
        }
        return m_writer.Flush() ? DeltaApply::Applied : DeltaApply::WriteFailed;
    }

private:
    DeltaApply Entry(uint64_t add, uint64_t extra, int64_t seek) {
        // Each entry makes at least one byte, so a control stream cannot
        // spin without writing; every number fits what is left.
        uint64_t resultLeft = m_header.resultSize - m_newPos;
        if ((add == 0 && extra == 0) || add > resultLeft || extra > resultLeft - add ||
            add > m_header.baseSize - m_oldPos) {
            return DeltaApply::Malformed;
        }
        DeltaApply done = Emit(delta::kDiff, add, true);
        if (done == DeltaApply::Applied) done = Emit(delta::kExtra, extra, false);
        if (done != DeltaApply::Applied) {
            return done;
        }
        if (seek < 0) {
            uint64_t back = static_cast<uint64_t>(-(seek + 1)) + 1;
            if (back > m_oldPos) {
                return DeltaApply::Malformed;
            }
            m_oldPos -= back;
        } else {
            if (static_cast<uint64_t>(seek) > m_header.baseSize - m_oldPos) {
                return DeltaApply::Malformed;
            }
            m_oldPos += static_cast<uint64_t>(seek);
        }
        return DeltaApply::Applied;
    }

    // `count` result bytes from `stream`, written as they come; with
    // `onBase` (the difference stream) each is added to the base's byte at
    // the base position, which moves along.
    DeltaApply Emit(int stream, uint64_t count, bool onBase) {
        while (count > 0) {
            size_t room = 0;
            uint8_t* at = m_writer.Room(&room);
            size_t take = static_cast<size_t>(std::min<uint64_t>(room, count));
            DeltaApply read = m_streams[stream].Read(at, take);
            if (read != DeltaApply::Applied) {
                return read;
            }
            for (size_t done = 0; onBase && done < take;) {
                const uint8_t* base = nullptr;
                size_t run = 0;
                DeltaApply got = BaseAt(m_oldPos, &base, &run);
                if (got != DeltaApply::Applied) {
                    return got;
                }
                run = std::min(run, take - done);
                for (size_t i = 0; i < run; ++i) {
                    at[done + i] = static_cast<uint8_t>(at[done + i] + base[i]);
                }
                done += run;
                m_oldPos += run;
            }
            m_newPos += take;
            count -= take;
            if (!m_writer.Commit(take)) {
                return DeltaApply::WriteFailed;
            }
        }
        return DeltaApply::Applied;
    }

    // The base from `place` to the end of its block, read (and filtered)
    // when the block is not held. `place` is inside the base.
    DeltaApply BaseAt(uint64_t place, const uint8_t** bytes, size_t* size) {
        uint64_t start = place - place % kBlock;
        size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, m_header.baseSize - start));
        // The block of the last read is the most recently used already.
        size_t slot = m_lastSlot;
        if (start != m_lastStart && !m_held.Find(start, &slot)) {
            m_baseRead += length;
            if (m_baseRead > m_budget) {
                m_held.Forget(slot);
                return DeltaApply::TooCostly;
            }
            if (!m_base.Seek(static_cast<int64_t>(start), SEEK_SET) ||
                !ReadExactly(m_base, m_baseBlocks.get() + slot * kBlock, length)) {
                m_held.Forget(slot);
                return DeltaApply::ReadFailed;
            }
            if (m_header.flags & delta::kFlagX86Blocks) {
                delta::X86Filter(m_baseBlocks.get() + slot * kBlock, length, start,
                                 delta::FilterWay::Encode);
            }
        }
        m_lastStart = start;
        m_lastSlot = slot;
        size_t offset = static_cast<size_t>(place - start);
        *bytes = m_baseBlocks.get() + slot * kBlock + offset;
        *size = length - offset;
        return DeltaApply::Applied;
    }

    platform::File& m_base;
    StreamDecoder m_streams[delta::kStreamCount];
    ResultWriter m_writer;
    std::unique_ptr<uint8_t[]> m_baseBlocks;  // a slot of kBlock bytes per held block
    delta::HeldBlocks m_held;
    Header m_header;
    uint64_t m_oldPos = 0;
    uint64_t m_newPos = 0;
    uint64_t m_baseRead = 0;  // bytes of the base read so far
    uint64_t m_budget = 0;
    uint64_t m_lastStart = UINT64_MAX;  // the block BaseAt gave last, in m_lastSlot
    size_t m_lastSlot = 0;
};

}  // namespace

DeltaApply ApplyDelta(platform::File& deltaFile, platform::File& base, platform::File& out,
                      uint64_t maxResult, const DeltaSink& sink, DeltaStamp* stamp) {
    int64_t deltaSize = 0, baseSize = 0;
    uint8_t bytes[delta::kHeaderSize];
    if (!deltaFile.Seek(0, SEEK_END, &deltaSize) || !deltaFile.Seek(0, SEEK_SET) ||
        !base.Seek(0, SEEK_END, &baseSize)) {
        return DeltaApply::ReadFailed;
    }
    if (static_cast<uint64_t>(deltaSize) < sizeof bytes) {
        return DeltaApply::Malformed;
    }
    if (!ReadExactly(deltaFile, bytes, sizeof bytes)) {
        return DeltaApply::ReadFailed;
    }
    Header header;
    if (!delta::ParseHeader(bytes, &header)) {
        return DeltaApply::Malformed;
    }
    if (header.flags & delta::kFlagStamp) {
        uint8_t stamped[delta::kStampSize];
        if (static_cast<uint64_t>(deltaSize) < delta::StreamsOffset(header)) {
            return DeltaApply::Malformed;
        }
        if (!ReadExactly(deltaFile, stamped, sizeof stamped)) {
            return DeltaApply::ReadFailed;
        }
        if (!delta::ParseStamp(stamped, &header)) {
            return DeltaApply::Malformed;
        }
    }
    // The streams fill the file exactly: nothing missing, nothing after them.
    uint64_t expected = delta::StreamsOffset(header);
    for (const auto& stream : header.streams) {
        expected += stream.packed;
    }
    if (expected != static_cast<uint64_t>(deltaSize)) {
        return DeltaApply::Malformed;
    }
    if (header.baseSize != static_cast<uint64_t>(baseSize)) {
        return DeltaApply::WrongBase;
    }
    if (header.resultSize > maxResult) {
        return DeltaApply::TooLarge;
    }
    Applier applier(deltaFile, base, out, sink);
    DeltaApply outcome = applier.Run(header);
    if (stamp && outcome == DeltaApply::Applied) {
        stamp->given = (header.flags & delta::kFlagStamp) != 0;
        stamp->dosTime = header.dosTime;
        stamp->attributes = header.attributes;
    }
    return outcome;
}

const char* DeltaApplyName(DeltaApply outcome) {
    switch (outcome) {
        case DeltaApply::Applied: return "applied";
        case DeltaApply::Malformed: return "malformed delta";
        case DeltaApply::WrongBase: return "not the delta's base";
        case DeltaApply::TooLarge: return "result too large";
        case DeltaApply::TooCostly: return "base read too often";
        case DeltaApply::ReadFailed: return "read error";
        case DeltaApply::WriteFailed: return "write error";
    }
    return "?";
}
