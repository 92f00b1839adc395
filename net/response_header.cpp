#include "net/response_header.h"

#include "net/header_text.h"
#include "platform/decimal_text.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

using http_text::EqualsNoCase;
using http_text::IsBlank;
using http_text::Trim;

// True when the comma-separated list holds `token` (letter case ignored).
bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (EqualsNoCase(Trim(list.substr(0, comma)), token)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

// "HTTP/1.x NNN ..." -> the code, or 0.
int ParseStatusLine(std::string_view line, bool* http10) {
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || line[6] != '.' || line[8] != ' ') {
        return 0;
    }
    if (line[5] != '1' || (line[7] != '0' && line[7] != '1')) {
        return 0;
    }
    *http10 = line[7] == '0';
    std::optional<uint64_t> code = platform::ParseDecimal(line.substr(9, 3), 999);
    if (!code || (line.size() > 12 && line[12] != ' ')) {
        return 0;
    }
    return static_cast<int>(*code);
}

// Content-Length is one or more digits; anything else, a value above what a
// 32-bit notification can carry, or two values that differ make it invalid.
void ReadContentLength(std::string_view value, ResponseHeader* h) {
    if (h->length == ResponseHeader::Length::Invalid) {
        return;
    }
    std::optional<uint64_t> n = platform::ParseDecimal(Trim(value), INT_MAX);
    if (!n ||
        (h->length == ResponseHeader::Length::Valid && h->contentLength != static_cast<int>(*n))) {
        h->length = ResponseHeader::Length::Invalid;
        return;
    }
    h->length = ResponseHeader::Length::Valid;
    h->contentLength = static_cast<int>(*n);
}

// One to 18 digits.
bool ReadRangeNumber(std::string_view text, uint64_t* out) {
    std::optional<uint64_t> n =
        text.size() <= 18 ? platform::ParseDecimal(text, UINT64_MAX) : std::nullopt;
    if (!n) {
        return false;
    }
    *out = *n;
    return true;
}

// "bytes first-last/complete"; "*" for the complete length or a range
// (416's "bytes */complete") is no range to resume from.
void ReadContentRange(std::string_view value, ContentRange* range) {
    bool again = range->present;
    range->present = true;
    range->valid = false;
    if (again || value.substr(0, 6) != "bytes ") {
        return;  // two Content-Range fields are never one range
    }
    value = Trim(value.substr(6));
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return;
    }
    ContentRange r;
    if (!ReadRangeNumber(value.substr(0, dash), &r.first) ||
        !ReadRangeNumber(value.substr(dash + 1, slash - dash - 1), &r.last) ||
        !ReadRangeNumber(value.substr(slash + 1), &r.complete) || r.first > r.last ||
        r.last >= r.complete) {
        return;
    }
    r.present = true;
    r.valid = true;
    *range = r;
}

void ReadField(std::string_view line, ResponseHeader* h) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || IsBlank(line[0])) {
        return;  // not a field, or the continuation of a folded one
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
        ReadContentLength(value, h);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
        h->transferCoded = h->transferCoded || !EqualsNoCase(value, "identity");
    } else if (EqualsNoCase(name, "Content-Encoding")) {
        h->contentCoded = h->contentCoded || !(value.empty() || EqualsNoCase(value, "identity"));
    } else if (EqualsNoCase(name, "Connection")) {
        h->connectionClose = h->connectionClose || HasToken(value, "close");
    } else if (EqualsNoCase(name, "Accept-Ranges")) {
        h->acceptsByteRanges = h->acceptsByteRanges || HasToken(value, "bytes");
    } else if (EqualsNoCase(name, "Content-Range")) {
        ReadContentRange(value, &h->contentRange);
    } else if (EqualsNoCase(name, "ETag")) {
        // A weak ETag does not vouch for the bytes: If-Range ignores it.
        bool strong = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        h->etag = strong && IsCarriableValidator(value) ? std::string(value) : std::string();
    } else if (EqualsNoCase(name, "Last-Modified")) {
        h->lastModified = IsCarriableValidator(value) ? std::string(value) : std::string();
    } else if (EqualsNoCase(name, "Age")) {
        h->aged = true;
    }
}

}  // namespace

bool IsCarriableValidator(std::string_view value) {
    if (value.empty() || value.size() > kMaxValidatorLength) {
        return false;
    }
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

bool AnalyseResponseHeader(const char* data, size_t size, ResponseHeader* header) {
    *header = ResponseHeader();
    std::string_view text(data,
                          size < static_cast<size_t>(kHeaderMaxLength) ? size : kHeaderMaxLength);
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return false;
    }
    header->headerLength = static_cast<int>(end + 4);
    std::string_view lines = text.substr(0, end + 2);
    bool first = true;
    while (!lines.empty()) {
        size_t eol = lines.find("\r\n");
        std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(eol + 2);
        if (first) {
            header->statusCode = ParseStatusLine(line, &header->http10);
            first = false;
        } else {
            ReadField(line, header);
        }
    }
    header->validator = !header->etag.empty() ? header->etag : header->lastModified;
    return true;
}

bool ParseResponseHeader(const char* block, int length, int* headerLength, int* contentLength) {
    if (!block || length <= 0) {
        return false;
    }
    ResponseHeader header;
    if (!AnalyseResponseHeader(block, static_cast<size_t>(length), &header)) {
        return false;
    }
    *headerLength = header.headerLength;
    if (header.length == ResponseHeader::Length::Valid) {
        *contentLength = header.contentLength;
    }
    return header.statusCode == 200;
}
