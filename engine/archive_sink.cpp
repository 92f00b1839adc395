/*
 * Keeps an item's archive on disk while its body arrives, either as a resumable "<archive>.part"
 * with a facts file beside it or straight under the archive's own name. TakeOverPart reads the
 * facts an earlier run left and reopens the part at its end. Open then either goes on in that file
 * or starts over, Write appends, and Finish renames a whole part into place while Leave keeps or
 * discards it. m_underPart and m_partLeft track which files may exist, so that Discard is called
 * whenever held bytes must go.
 */
#include "engine/archive_sink.h"

#include "engine/held_file.h"
#include "net/response_header.h"
#include "platform/decimal_text.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// First line of every facts file; ParseFacts refuses a file that starts with anything else.
constexpr char kFactsHeader[] = "lksupdate partial 1";
// The facts are four short lines: a URL within the request's bound, a
// validator within the header reader's.
constexpr size_t kMaxFactsSize = 2048;

// What the facts file holds: the URL the part was fetched from, the validator to resume with, and
// the whole body length in bytes.
struct PartFacts {
    std::string url;
    std::string validator;
    uint64_t total = 0;
};

// The facts file's lines; false for anything but what WriteFacts writes.
bool ParseFacts(std::string_view text, PartFacts* facts) {
    // Takes exactly four LF-ended lines; fewer line ends fail here, and any text after the fourth
    // makes the next check fail.
    std::string_view lines[4];
    for (std::string_view& line : lines) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    // At most 18 digits keeps the total below 10^18, so it always fits in 64 bits.
    if (!text.empty() || lines[0] != kFactsHeader || lines[1].empty() || lines[2].empty() ||
        lines[3].empty() || lines[3].size() > 18) {
        return false;
    }
    std::optional<uint64_t> total = platform::ParseDecimal(lines[3], UINT64_MAX);
    if (!total) {
        return false;
    }
    if (!IsCarriableValidator(lines[2])) {
        return false;  // never carried into a request line
    }
    facts->url.assign(lines[1]);
    facts->validator.assign(lines[2]);
    facts->total = *total;
    return true;
}

}  // namespace

CArchiveSink::CArchiveSink(const platform::Folder& folder, std::string archiveName, std::string url)
    : m_folder(folder), m_archiveName(std::move(archiveName)), m_url(std::move(url)) {}

bool CArchiveSink::PartLeftIn(const platform::Folder& folder, const std::string& archiveName) {
    return folder.Look(archiveName + kResumeSuffix).exists;
}

ResumePoint CArchiveSink::TakeOverPart(uint64_t bodyLimit) {
    const std::string part = m_archiveName + kPartSuffix;
    const std::string resume = m_archiveName + kResumeSuffix;
    // Files may lie in the folder from here on; on success the flag stays set, so a later Open
    // from byte 0 or a failing Leave removes them.
    m_partLeft = true;
    PartFacts facts;
    std::string text;
    bool read = ReadHeldFile(m_folder, resume, kMaxFactsSize, &text) && ParseFacts(text, &facts);
    int64_t held = 0;
    // Resumes only a part that holds some but not all of its total, e.g. 400000 of 2000000 bytes
    // goes on at byte 400000; an empty part or one already at its total is dropped, as is one for
    // another URL or above bodyLimit.
    if (read && facts.url == m_url && facts.total <= bodyLimit &&
        m_folder.OpenFile(part, platform::File::Mode::ReadWriteExisting, &m_file) &&
        m_file.Seek(0, SEEK_END, &held) && held > 0 && static_cast<uint64_t>(held) < facts.total) {
        m_underPart = true;
        ResumePoint point;
        point.held = static_cast<uint64_t>(held);
        point.total = facts.total;
        point.validator = facts.validator;
        return point;
    }
    Discard();
    return {};
}

// Writes the four lines ParseFacts expects, in the same order, and closes the file before Open
// creates the part; a text above kMaxFactsSize is refused, because TakeOverPart reads no more than
// that.
bool CArchiveSink::WriteFacts(const BodyStart& start) {
    std::string text = std::string(kFactsHeader) + "\n" + m_url + "\n" + start.validator + "\n" +
                       std::to_string(start.total) + "\n";
    platform::File facts;
    return text.size() <= kMaxFactsSize &&
           m_folder.OpenFile(m_archiveName + kResumeSuffix, platform::File::Mode::CreateAlways,
                             &facts) &&
           facts.Write(text.data(), text.size()) && facts.Close();
}

bool CArchiveSink::Open(const BodyStart& start) {
    if (start.offset > 0) {
        // The rest of the body this sink holds the start of, exactly.
        int64_t end = 0;
        m_pieced = true;
        // Only the first continuation in a run is recorded; later ones leave the value.
        if (m_resumedFrom == 0) {
            m_resumedFrom = start.offset;
        }
        return m_file.IsOpen() && m_file.Seek(0, SEEK_END, &end) &&
               static_cast<uint64_t>(end) == start.offset;
    }
    // From the start: whatever was held goes.
    m_file.Close();
    if (m_underPart || m_partLeft) {
        Discard();
    }
    m_pieced = false;
    // For example, a 5 MiB body with a validator is kept as a part, while a 500 KiB body or one
    // without a validator goes straight under the archive's name.
    bool keep = !start.validator.empty() && start.total >= kKeepPartFrom;
    if (keep && !WriteFacts(start)) {
        keep = false;  // the body still comes, only not kept across runs
        // Removed, so that no partial facts are left behind when the body is not kept as a part.
        m_folder.RemoveFile(m_archiveName + kResumeSuffix);
    }
    m_underPart = keep;
    m_partLeft = keep;
    return m_folder.OpenFile(keep ? m_archiveName + kPartSuffix : m_archiveName,
                             platform::File::Mode::CreateAlwaysReadBack, &m_file);
}

// For a part, the open file is renamed to the archive's name, its facts are removed and the
// archive is reopened; a failed rename leaves both the part and its facts in place.
bool CArchiveSink::Finish(platform::File* archive) {
    if (m_underPart) {
        // Whole: the part becomes the archive, and its facts go.
        if (!m_folder.RenameOpenFile(m_file, m_archiveName + kPartSuffix, m_archiveName)) {
            return false;
        }
        m_underPart = false;
        m_partLeft = false;
        m_folder.RemoveFile(m_archiveName + kResumeSuffix);
        if (!m_folder.OpenFile(m_archiveName, platform::File::Mode::ReadWriteExisting, &m_file)) {
            return false;
        }
    }
    *archive = std::move(m_file);
    return archive->IsOpen();
}

void CArchiveSink::Leave(const ResumePoint& point) {
    // A part is kept only if it is the file in use, holds bytes and has a validator to resume
    // with; a body written under the archive's own name is closed but not removed here.
    bool resumable = m_underPart && point.held > 0 && !point.validator.empty();
    m_file.Close();
    if (!resumable && (m_underPart || m_partLeft)) {
        Discard();
    }
}

// Removes both names whatever the flags say, so it also clears files left by an earlier run.
void CArchiveSink::Discard() {
    m_file.Close();
    m_underPart = false;
    m_partLeft = false;
    m_folder.RemoveFile(m_archiveName + kPartSuffix);
    m_folder.RemoveFile(m_archiveName + kResumeSuffix);
}
