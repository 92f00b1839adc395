#include "sys/zip_file_io.h"

#include <ioapi.h>

#include <cstdio>
#include <cstring>

namespace {

CHeldZipStream* StreamOf(voidpf stream) { return static_cast<CHeldZipStream*>(stream); }

voidpf ZCALLBACK OpenHeld(voidpf opaque, const void*, int) {
    return StreamOf(opaque)->Rewind() ? opaque : nullptr;
}

uLong ZCALLBACK ReadHeld(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(StreamOf(stream)->Read(buffer, size));
}

uLong ZCALLBACK WriteRefused(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellHeld(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(StreamOf(stream)->Tell());
}

long ZCALLBACK SeekHeld(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                 : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                    : SEEK_SET;
    // minizip passes a backward move as an unsigned wrap-around.
    return StreamOf(stream)->Seek(static_cast<int64_t>(offset), whence) ? 0 : -1;
}

int ZCALLBACK KeepOpen(voidpf, voidpf) { return 0; }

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
    return m_file.Seek(0, SEEK_SET, &m_fileAt);
}

// Reads the buffer's worth at the current place.
bool CHeldZipStream::Fill() {
    m_buffered = 0;
    if (m_fileAt != m_position && !m_file.Seek(m_position, SEEK_SET, &m_fileAt)) {
        m_fileAt = -1;
        return false;
    }
    m_bufferStart = m_position;
    while (m_buffered < kBufferSize) {
        long got = m_file.Read(m_buffer.get() + m_buffered, kBufferSize - m_buffered);
        if (got <= 0) {
            break;
        }
        m_buffered += static_cast<size_t>(got);
        m_fileAt += got;
    }
    return m_buffered > 0;
}

size_t CHeldZipStream::Read(void* buffer, size_t size) {
    char* to = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        int64_t offset = m_position - m_bufferStart;
        if (offset < 0 || static_cast<uint64_t>(offset) >= m_buffered) {
            if (!Fill()) {
                break;
            }
            offset = 0;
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
        base = end;
    }
    // Overflow-free: a place before the start is refused.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
        return false;
    }
    m_position = base + offset;
    return true;
}
