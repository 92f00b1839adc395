// A stream of bytes handed to a helper thread, which gives them, in order,
// to a consumer (a digest) while the caller goes on inflating, writing or
// reading: the bytes are copied into a few blocks, so the caller may reuse
// its own as soon as Feed returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

class CStreamAside {
public:
    using Consumer = std::function<void(const char* data, size_t size)>;

    // `consumer` runs on the helper thread only, until Finish returns.
    explicit CStreamAside(Consumer consumer);
    // Stops the helper, if it runs, without handing it the rest.
    ~CStreamAside();
    CStreamAside(const CStreamAside&) = delete;
    CStreamAside& operator=(const CStreamAside&) = delete;

    // Starts the helper; false (nothing started) when no thread or memory
    // could be had.
    bool Start();
    bool Running() const { return static_cast<bool>(m_helper); }
    // Hands `size` bytes on; waits only while the helper is all its blocks
    // behind.
    void Feed(const char* data, size_t size);
    // Waits for the consumer to have every byte handed on; the helper ends.
    void Finish();

private:
    struct Helper;

    Consumer m_consumer;
    std::unique_ptr<Helper> m_helper;
};
