// The header of an HTTP response, read from the bytes received so far. Pure
// functions over bytes: no I/O, so they can be fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest header the client accepts; a longer one fails the download.
constexpr int kHeaderMaxLength = 16384;
// A validator longer than this is not kept: the body is then not resumed.
constexpr size_t kMaxValidatorLength = 200;

// "Content-Range: bytes first-last/complete".
struct ContentRange {
    bool present = false;
    bool valid = false;  // one well-formed range of a known length
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t complete = 0;
};

struct ResponseHeader {
    enum class Length { Absent, Valid, Invalid };

    int headerLength = 0;  // bytes up to and including the empty line
    int statusCode = 0;    // from the status line; 0 when it is malformed
    bool http10 = false;   // "HTTP/1.0": the body may run until the server closes
    bool connectionClose = false;
    bool transferCoded = false;  // a Transfer-Encoding (chunked...) the client cannot decode
    bool contentCoded = false;   // a Content-Encoding other than identity
    Length length = Length::Absent;
    int contentLength = 0;  // valid when length == Length::Valid
    // What resuming a cut body needs: the server serves byte ranges, and a
    // validator that tells whether the body is still the same (a strong
    // ETag, else Last-Modified; empty when there is none that a request
    // line can carry back).
    bool acceptsByteRanges = false;
    std::string etag;  // strong only
    std::string lastModified;
    std::string validator;
    ContentRange contentRange;
    bool aged = false;  // an Age field: a cache on the way answered from what it kept
};

// Whether a validator can go back to the server in an If-Range line:
// printable bytes only, at most kMaxValidatorLength of them.
bool IsCarriableValidator(std::string_view value);

// Looks for the end of the header within the first `size` bytes (at most
// kHeaderMaxLength are examined). False while the header has not ended there;
// otherwise fills `header` from the status line and the fields, header names
// matched regardless of letter case.
bool AnalyseResponseHeader(const char* data, size_t size, ResponseHeader* header);

// The first block's test: true when the header ends within the examined
// bytes and its status line's code is 200 (HTTP/1.0 or 1.1). Sets
// `headerLength` when the header ends there and `contentLength` when it holds
// a valid Content-Length; leaves each unchanged otherwise.
bool ParseResponseHeader(const char* block, int length, int* headerLength, int* contentLength);
