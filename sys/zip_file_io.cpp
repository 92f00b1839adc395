/*
 * Lets minizip read an archive through a platform::File it does not own, with a 64 KiB buffer in
 * between. Describe gives minizip a callback table whose opaque pointer is this stream, and
 * OpenHeld returns that pointer as the stream, so every later callback reaches Read, Seek or Tell.
 * Seek and Tell only move m_position. The file itself is moved and read only when Read finds
 * m_position outside the buffer and calls Fill. Writes are refused, and closing leaves the file
 * open.
 */
#include "sys/zip_file_io.h"

#include <ioapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

CHeldZipStream* StreamOf(voidpf stream) { return static_cast<CHeldZipStream*>(stream); }

voidpf ZCALLBACK OpenHeld(voidpf opaque, const void*, int) {
    // The name and mode are ignored. A failed rewind returns nullptr, which minizip takes as a
    // failed open.
    return StreamOf(opaque)->Rewind() ? opaque : nullptr;
}

uLong ZCALLBACK ReadHeld(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(StreamOf(stream)->Read(buffer, size));
}

uLong ZCALLBACK WriteRefused(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellHeld(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(StreamOf(stream)->Tell());
}

// Origins other than current and end are taken as SEEK_SET. The cast turns the wrapped offset
// negative again, so 2^64-22 becomes -22. minizip gets 0 for a move made and -1 for a refused one.
long ZCALLBACK SeekHeld(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                 : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                    : SEEK_SET;
    // minizip passes a backward move as an unsigned wrap-around.
    return StreamOf(stream)->Seek(static_cast<int64_t>(offset), whence) ? 0 : -1;
}

int ZCALLBACK KeepOpen(voidpf, voidpf) { return 0; }

// minizip learns of a failure only through a short read or a failed seek.
int ZCALLBACK NoError(voidpf, voidpf) { return 0; }

}  // namespace

CHeldZipStream::CHeldZipStream(platform::File& file)
    : m_file(file), m_buffer(new char[kBufferSize]) {}

void CHeldZipStream::Describe(zlib_filefunc64_def_s* out) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenHeld;
    functions.zread_file = ReadHeld;
    functions.zwrite_file = WriteRefused;
    functions.ztell64_file = TellHeld;
    functions.zseek64_file = SeekHeld;
    functions.zclose_file = KeepOpen;
    functions.zerror_file = NoError;
    functions.opaque = this;
    *out = functions;
}

bool CHeldZipStream::Rewind() {
    m_buffered = 0;
    m_position = 0;
    m_fileAt = -1;
    m_end = -1;
    return m_file.Seek(0, SEEK_SET, &m_fileAt);
}

bool CHeldZipStream::Fill(int64_t wantEnd) {
    // minizip looks for the archive's end records backwards from its end, a
    // kilobyte at a time with a few bytes of overlap: a read that ends
    // within what is buffered takes the buffer's worth before it, so that
    // the next steps back are served from memory.
    int64_t start = m_position;
    bool stepBack = m_buffered > 0 && m_position < m_bufferStart && wantEnd >= m_bufferStart;
    // For example, the buffer starts at 998,976 and minizip reads 1,024 bytes from 997,956.
    // wantEnd is 998,980, which reaches the buffer, so start is min(997,956, 998,980 - 65,536) =
    // 933,444, and the new buffer ends where this read ends.
    if (stepBack && wantEnd > static_cast<int64_t>(kBufferSize)) {
        start = std::min(m_position, wantEnd - static_cast<int64_t>(kBufferSize));
    } else if (stepBack) {
        start = 0;
    }
    m_buffered = 0;
    // The seek is skipped only when the file already stands at start. An unknown place of -1 never
    // matches, so it always seeks.
    if (m_fileAt != start && !m_file.Seek(start, SEEK_SET, &m_fileAt)) {
        m_fileAt = -1;
        return false;
    }
    m_bufferStart = start;
    // Up to the end, once known, so that no read is made only to find it.
    size_t room = kBufferSize;
    // m_end is known only after a SEEK_END. When start lies beyond it, room stays full and the
    // reads return nothing.
    if (m_end >= start && static_cast<uint64_t>(m_end - start) < room) {
        room = static_cast<size_t>(m_end - start);
    }
    while (m_buffered < room) {
        long got = m_file.Read(m_buffer.get() + m_buffered, room - m_buffered);
        if (got <= 0) {
            break;
        }
        m_buffered += static_cast<size_t>(got);
        m_fileAt += got;
    }
    // True only when m_position now falls inside the buffer, so a fill at or past the end of the
    // file makes Read stop short.
    return m_position - m_bufferStart < static_cast<int64_t>(m_buffered);
}

size_t CHeldZipStream::Read(void* buffer, size_t size) {
    char* to = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        int64_t offset = m_position - m_bufferStart;
        if (offset < 0 || static_cast<uint64_t>(offset) >= m_buffered) {
            uint64_t left = size - done;
            int64_t wantEnd = left > static_cast<uint64_t>(INT64_MAX - m_position)
                                  ? INT64_MAX
                                  : m_position + static_cast<int64_t>(left);
            if (!Fill(wantEnd)) {
                break;
            }
            offset = m_position - m_bufferStart;
        }
        size_t n = m_buffered - static_cast<size_t>(offset);
        if (n > size - done) {
            n = size - done;
        }
        std::memcpy(to + done, m_buffer.get() + offset, n);
        done += n;
        m_position += static_cast<int64_t>(n);
    }
    return done;
}

// SEEK_END is the one origin that touches the file, to learn its size. It records that size in
// m_end and leaves the file at its end.
bool CHeldZipStream::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = m_position;
    } else if (origin == SEEK_END) {
        int64_t end = 0;
        if (!m_file.Seek(0, SEEK_END, &end)) {
            m_fileAt = -1;
            return false;
        }
        m_fileAt = end;
        m_end = end;
        base = end;
    }
    // Overflow-free: a place before the start is refused.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
        return false;
    }
    m_position = base + offset;
    return true;
}
