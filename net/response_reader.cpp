#include "net/response_reader.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

constexpr char kStatusPrefix[] = "HTTP/1.";
constexpr size_t kStatusPrefixLength = sizeof kStatusPrefix - 1;

}  // namespace

CResponseReader::CResponseReader(IBodySink& sink, IResponseObserver& observer, uint64_t bodyLimit,
                                 const RangeAsked* range)
    : m_sink(sink), m_observer(observer), m_bodyLimit(bodyLimit), m_ranged(range != nullptr) {
    if (range) {
        m_range = *range;
    }
}

// A 206 is taken only as the rest of the very body asked for: from the byte
// asked, to the end of a body as long as the one first announced, with the
// length that leaves.
bool CResponseReader::AcceptPartial(const ResponseHeader& header) {
    const ContentRange& r = header.contentRange;
    return m_ranged && r.valid && r.first == m_range.from && r.complete == m_range.total &&
           r.last + 1 == r.complete && header.length == ResponseHeader::Length::Valid &&
           !header.transferCoded && !header.contentCoded &&
           static_cast<uint64_t>(header.contentLength) == r.complete - r.first &&
           r.complete <= static_cast<uint64_t>(INT_MAX);
}

size_t CResponseReader::Feed(const char* data, size_t size) {
    if (size == 0 || ended()) {
        return 0;
    }
    m_begun = true;
    switch (m_state) {
        case State::Header: return FeedHeader(data, size);
        case State::Body: return FeedBody(data, size, false);
        case State::ErrorBody: return FeedErrorBody(size);
        default: return 0;
    }
}

void CResponseReader::FeedClose() {
    if (m_state == State::Body && m_untilClose) {
        Finish();
    } else if (m_state == State::ErrorBody) {
        Fail(DownloadFailure::Status);
    } else if (!ended()) {
        Fail(DownloadFailure::Reset);
    }
}

void CResponseReader::FeedFailure(DownloadFailure failure) {
    if (!ended()) {
        Fail(failure);
    }
}

size_t CResponseReader::FeedHeader(const char* data, size_t size) {
    size_t before = m_headerFilled;
    size_t room = sizeof m_header - before;
    size_t taken = size < room ? size : room;
    memcpy(m_header + before, data, taken);
    m_headerFilled += taken;

    // Anything but an HTTP/1.x response fails as soon as it shows.
    size_t prefix = m_headerFilled < kStatusPrefixLength ? m_headerFilled : kStatusPrefixLength;
    if (memcmp(m_header, kStatusPrefix, prefix) != 0) {
        Fail(DownloadFailure::Status);
        return taken;
    }
    ResponseHeader header;
    if (!AnalyseResponseHeader(m_header, m_headerFilled, &header)) {
        if (m_headerFilled >= sizeof m_header) {
            Fail(DownloadFailure::Status);
        }
        return taken;
    }
    // The header's end lies in the new bytes: it was not in the earlier ones.
    size_t used = static_cast<size_t>(header.headerLength) - before;
    const char* rest = data + used;
    size_t restSize = size - used;
    m_keepsConnection = !header.connectionClose && !header.http10;
    m_aged = header.aged;
    bool lengthKnown = header.length == ResponseHeader::Length::Valid && !header.transferCoded;

    bool partial = header.statusCode == 206 && AcceptPartial(header);
    if (header.statusCode != 200 && !partial) {
        KeepStatusLine(header.statusCode);
        // A proxy's own refusal says what the user must change; any other
        // answer to a range request (416, a 206 for other bytes) only says
        // that the held bytes cannot be resumed.
        m_statusFailure = header.statusCode == 407 ? DownloadFailure::ProxySignIn
                          : m_ranged               ? DownloadFailure::Range
                                                   : DownloadFailure::Status;
        if (header.statusCode != 0 && lengthKnown && m_keepsConnection &&
            header.contentLength <= kErrorBodyReadMax) {
            m_failure = m_statusFailure;
            m_state = State::ErrorBody;
            m_errorBodyLeft = header.contentLength;
            if (m_errorBodyLeft == 0) {
                Fail(m_statusFailure, true);
                return used;
            }
            return used + FeedErrorBody(restSize);
        }
        Fail(m_statusFailure);
        return used;
    }
    // Only a plain body can be stored as it comes: nothing else reaches the sink.
    if (header.transferCoded || header.contentCoded ||
        header.length == ResponseHeader::Length::Invalid) {
        Fail(DownloadFailure::Length);
        return used;
    }
    m_untilClose = header.length == ResponseHeader::Length::Absent;
    if (m_untilClose && m_keepsConnection) {
        // A kept-alive connection without a length has no end to wait for.
        Fail(DownloadFailure::Length);
        return used;
    }
    uint64_t offset = partial ? m_range.from : 0;
    if (!m_untilClose && offset + static_cast<uint64_t>(header.contentLength) > m_bodyLimit) {
        Fail(DownloadFailure::Bound);
        return used;
    }
    m_total = m_untilClose ? 0 : header.contentLength;
    m_start.offset = offset;
    m_start.total = m_untilClose ? 0 : offset + static_cast<uint64_t>(m_total);
    // A body is resumed only with a length to resume towards. The rest of a
    // body goes on with the validator it was asked with: the 206 shows
    // that ranges are served (nginx names no Accept-Ranges in one).
    if (partial) {
        m_start.validator = m_range.validator;
    } else if (header.acceptsByteRanges && !m_untilClose) {
        m_start.validator = header.validator;
    }
    m_observer.OnLength(static_cast<int>(m_start.total));
    if (offset > 0) {
        m_observer.OnProgress(static_cast<long long>(offset));  // held bytes count as done
    }
    m_bodyBegun = true;
    if (!m_sink.Open(m_start)) {
        Fail(DownloadFailure::Write);
        return used;
    }
    m_sinkOpen = true;
    m_state = State::Body;
    return used + FeedBody(rest, restSize, true);
}

size_t CResponseReader::FeedBody(const char* data, size_t size, bool firstBlock) {
    long long n = static_cast<long long>(size);
    bool overBound = false;
    if (!m_untilClose) {
        // Bytes past the announced length are not part of this body.
        if (n > m_total - m_stored) {
            n = m_total - m_stored;
        }
    } else {
        // A body without a length is cut off at the bound, and at what a
        // notification can carry.
        uint64_t limit = m_bodyLimit < static_cast<uint64_t>(INT_MAX) ? m_bodyLimit : INT_MAX;
        if (static_cast<uint64_t>(m_stored + n) > limit) {
            n = static_cast<long long>(limit) - m_stored;
            overBound = true;
        }
    }
    if (n > 0 && !m_sink.Write(data, static_cast<size_t>(n))) {
        Fail(DownloadFailure::Write);
        return static_cast<size_t>(n);
    }
    m_stored += n;
    if (overBound) {
        Fail(DownloadFailure::Bound);
        return static_cast<size_t>(n);
    }
    bool whole = !m_untilClose && m_stored == m_total;
    if (!firstBlock) {
        m_observer.OnProgress(static_cast<long long>(m_start.offset) + m_stored);
    }
    if (whole) {
        Finish();
    }
    return static_cast<size_t>(n);
}

size_t CResponseReader::FeedErrorBody(size_t size) {
    long long n = static_cast<long long>(size);
    if (n > m_errorBodyLeft) {
        n = m_errorBodyLeft;
    }
    m_errorBodyLeft -= n;
    if (m_errorBodyLeft == 0) {
        Fail(m_statusFailure, true);
    }
    return static_cast<size_t>(n);
}

void CResponseReader::KeepStatusLine(int code) {
    m_statusCode = code;
    // "HTTP/1.1 404 Not Found\r\n": what follows the code and its blank.
    std::string_view header(m_header, m_headerFilled);
    size_t end = header.find_first_of("\r\n");
    std::string_view line = header.substr(0, end);
    std::string_view phrase = line.size() > 13 ? line.substr(13) : std::string_view();
    m_statusPhrase.assign(phrase.substr(0, kMaxStatusPhrase));
}

void CResponseReader::Fail(DownloadFailure failure, bool reusable) {
    if (m_sinkOpen) {
        m_sinkOpen = false;
        m_sink.Close();  // what arrived stays
    }
    m_state = State::Failed;
    m_failure = failure;
    m_reusable = reusable;
}

void CResponseReader::Finish() {
    m_sinkOpen = false;
    if (!m_sink.Close()) {
        m_state = State::Failed;
        m_failure = DownloadFailure::Write;
        m_reusable = false;
        return;
    }
    m_state = State::Done;
    m_reusable = m_keepsConnection && !m_untilClose;
}
