// Where a response body goes, and who hears of its progress: the local file
// and the window's notifications in the product, memory in tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where an accepted response's body starts, and what resuming it would need.
struct BodyStart {
    uint64_t offset = 0;    // bytes of the body the sink already holds and keeps (a 206's start)
    uint64_t total = 0;     // the whole body's length; 0 when it runs until the close
    std::string validator;  // the server's validator when it serves ranges; empty: no resuming
};

class IBodySink {
public:
    virtual ~IBodySink() = default;
    // Called once, when a 200 (or, to a range request, a 206) response's
    // header has been accepted: the body's bytes from `start.offset` on follow.
    // The sink keeps the first `start.offset` bytes it holds, and no others.
    virtual bool Open(const BodyStart& start) = 0;
    virtual bool Write(const char* data, size_t size) = 0;
    // Called once after the last byte; false when what was written is not kept whole.
    virtual bool Close() = 0;
};

class IResponseObserver {
public:
    virtual ~IResponseObserver() = default;
    // The body length of an accepted response (0 when it runs until the close).
    virtual void OnLength(int total) = 0;
    // Body bytes held so far (with those a resumed body began with), after
    // each block but the first.
    virtual void OnProgress(long long stored) = 0;
};
