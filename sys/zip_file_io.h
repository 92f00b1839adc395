// minizip's file functions over a file that is already open: an archive is
// read through the handle it was fetched and checked on, never opened again
// by a name someone could have changed meanwhile.
#pragma once

#include "platform/fs.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// minizip's zlib_filefunc64_def, from ioapi.h (a dependency of sys/ alone).
struct zlib_filefunc64_def_s;

// The stream minizip reads an open file through, with a read buffer:
// minizip asks for headers a few bytes at a time and seeks between them, and
// each of those was a system call (under Wine, several). Lives as long as
// the archive minizip opened over it; the file stays open when minizip
// closes the archive (its owner closes it).
class CHeldZipStream {
public:
    explicit CHeldZipStream(platform::File& file);
    CHeldZipStream(const CHeldZipStream&) = delete;
    CHeldZipStream& operator=(const CHeldZipStream&) = delete;

    // Fills `functions` so that their every stream is this one.
    void Describe(zlib_filefunc64_def_s* functions);

    // minizip's operations: from the start (false when it cannot be reached),
    // a read of up to `size` bytes (short only at the end or on an error),
    // the place, a move (SEEK_SET, SEEK_CUR, SEEK_END).
    bool Rewind();
    size_t Read(void* buffer, size_t size);
    int64_t Tell() const { return m_position; }
    bool Seek(int64_t offset, int origin);

private:
    static constexpr size_t kBufferSize = 64 * 1024;

    // Reads the buffer's worth that holds [m_position, wantEnd).
    bool Fill(int64_t wantEnd);

    platform::File& m_file;
    std::unique_ptr<char[]> m_buffer;
    int64_t m_bufferStart = 0;  // where in the file the buffer's bytes start
    size_t m_buffered = 0;      // how many it holds
    int64_t m_position = 0;     // minizip's place in the file
    int64_t m_fileAt = -1;      // the file's own place, -1 when not known
    int64_t m_end = -1;         // the file's size once asked for, -1 before
};
