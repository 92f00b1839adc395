/*
 * Applies the header's line rules to a file (CLineReader) and to text in memory (CTextLines,
 * SplitLines). CLineReader reads 64 KiB blocks into m_buffer, with m_pos and m_end marking the
 * unread part. ReadLine finds the LF with memchr and appends the pieces of a line that spans
 * blocks until one comes or the file ends. An overlong line is dropped while it grows and returned
 * empty, so the reader holds at most maxLine + 1 bytes of it plus one block.
 */
#include "engine/list/line_reader.h"

#include "platform/fs.h"

#include <cstring>

namespace {

constexpr size_t kReadBlock = 64 * 1024;

void DropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

}  // namespace

CLineReader::CLineReader(const char* path, size_t maxLine)
    : m_buffer(kReadBlock), m_maxLine(maxLine) {
    // A null path leaves m_file null: IsOpen is false and Fill reads nothing, so ReadLine returns
    // false at once.
    m_file = path ? platform::OpenStdio(path, "rb") : nullptr;
}

CLineReader::~CLineReader() {
    if (m_file) {
        fclose(m_file);
    }
}

bool CLineReader::Fill() {
    m_pos = 0;
    // End of file and a read error both give 0, and both end reading.
    m_end = m_file ? fread(m_buffer.data(), 1, m_buffer.size(), m_file) : 0;
    return m_end > 0;
}

bool CLineReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    bool overlong = false;
    // Appends what fits; a line past the limit (one more byte for its CR) is
    // dropped as soon as it is known to be longer.
    size_t keep = m_maxLine == kNoLimit ? kNoLimit : m_maxLine + 1;
    auto take = [&](const char* data, size_t len) {
        // The line never holds more than keep bytes, so the subtraction cannot wrap. Example:
        // maxLine 4, keep 5, "ab" held and a 4-byte piece: 4 > 3, so the line is dropped and its
        // memory released.
        if (!overlong && len > keep - line.size()) {
            overlong = true;
            line.clear();
            line.shrink_to_fit();
        }
        if (!overlong) {
            line.append(data, len);
        }
    };
    for (;;) {
        // A new block is read only once the current one is used up.
        if (m_pos == m_end && !Fill()) {
            // End of file: a last line without terminator still counts.
            if (any) {
                DropCarriageReturn(line);
                if (line.size() > m_maxLine) {
                    line.clear();
                }
            }
            // `any` is true only if this call read a byte, so a file ending in LF opens no empty
            // last line.
            return any;
        }
        any = true;
        const char* start = m_buffer.data() + m_pos;
        const void* lf = std::memchr(start, '\n', m_end - m_pos);
        if (lf) {
            size_t len = static_cast<size_t>(static_cast<const char*>(lf) - start);
            take(start, len);
            // The +1 steps past the LF itself.
            m_pos += len + 1;
            DropCarriageReturn(line);
            // Example: maxLine 4: "abcd\r" was kept whole (5 bytes), and dropping the CR leaves 4,
            // which passes. "abcde" is 5 bytes and is cleared.
            if (line.size() > m_maxLine) {
                line.clear();  // one byte too long, and no CR to drop
            }
            return true;
        }
        take(start, m_end - m_pos);
        m_pos = m_end;
    }
}

bool CTextLines::Next(std::string_view* line) {
    if (m_pos >= m_text.size()) {
        return false;
    }
    // Without an LF, the line runs to the end of the text.
    size_t lf = m_text.find('\n', m_pos);
    size_t end = lf == std::string_view::npos ? m_text.size() : lf;
    std::string_view found = m_text.substr(m_pos, end - m_pos);
    if (!found.empty() && found.back() == '\r') {
        found.remove_suffix(1);
    }
    *line = found.size() > m_maxLine ? std::string_view() : found;
    // Past the last line m_pos may exceed the size; the >= check then ends.
    m_pos = end + 1;
    return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    // As in CTextLines, a final LF opens no empty line, and no length limit applies.
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}
