/*
 * Buffers an output file's writes so that small pieces reach the system in few large writes.
 * Create or Adopt opens the file and sizes the buffer, Write fills it and flushes it when full,
 * and Finish, Close or Release flush what is left. A failed write sticks: m_failed stays set until
 * the next Adopt, so every later Write and Flush returns false.
 */
#include "sys/output_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool COutputFile::Create(const char* path, size_t expectedSize) {
    platform::File file;
    return file.Open(path, platform::File::Mode::CreateAlways) &&
           Adopt(std::move(file), expectedSize);
}

bool COutputFile::Adopt(platform::File file, size_t expectedSize) {
    m_used = 0;
    m_failed = false;
    m_file = std::move(file);
    if (!m_file.IsOpen()) {
        return false;
    }
    // Clamped to 1..kMaxBuffer: an expected size of 0 gets one byte, and 1 MiB gets 256 KiB. The
    // buffer only grows across Adopt calls.
    size_t capacity = std::min(std::max<size_t>(expectedSize, 1), kMaxBuffer);
    if (capacity > m_capacity) {
        m_buffer.reset(new char[capacity]);
        m_capacity = capacity;
    }
    return true;
}

bool COutputFile::Write(const void* data, size_t size) {
    if (m_failed || !m_file.IsOpen()) {
        return false;
    }
    if (size > m_capacity - m_used) {
        if (!Flush()) {
            return false;
        }
        // After the flush, a piece at least as large as the buffer goes straight to the file,
        // which keeps the bytes in order.
        if (size >= m_capacity) {
            m_failed = !m_file.Write(data, size);
            return !m_failed;
        }
    }
    std::memcpy(m_buffer.get() + m_used, data, size);
    m_used += size;
    return true;
}

bool COutputFile::Flush() {
    if (m_used > 0 && !m_failed) {
        m_failed = !m_file.Write(m_buffer.get(), m_used);
    }
    m_used = 0;
    return !m_failed;
}

bool COutputFile::Finish(uint32_t dosDateTime, uint32_t attributes) {
    return m_file.IsOpen() && Flush() && m_file.SetDosTimeAndAttributes(dosDateTime, attributes);
}

bool COutputFile::Close() {
    if (!m_file.IsOpen()) {
        return false;
    }
    bool flushed = Flush();
    bool closed = m_file.Close();
    return flushed && closed;
}

bool COutputFile::Release(platform::File* out) {
    if (!m_file.IsOpen()) {
        return false;
    }
    bool flushed = Flush();
    *out = std::move(m_file);
    return flushed;
}
