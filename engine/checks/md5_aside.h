// The MD5 of a stream, computed beside the caller once the stream is long
// enough to pay for a thread: the bytes are copied into a few blocks that a
// helper digests while the caller goes on inflating, writing or digesting
// something else. Short streams are digested in place, as by CMD5.
#pragma once

#include "engine/checks/md5.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CMd5Aside {
public:
    CMd5Aside();
    // Stops the helper, if one runs, without finishing the digest.
    ~CMd5Aside();
    CMd5Aside(const CMd5Aside&) = delete;
    CMd5Aside& operator=(const CMd5Aside&) = delete;

    // Feeds `length` bytes; they may be reused once this returns.
    void Update(const void* data, size_t length);
    // Waits for the helper to digest what it was given and gives the digest.
    CMD5::Digest Final();

    // Bytes digested in place before a helper is started.
    static constexpr uint64_t kInPlaceBytes = 256 * 1024;

private:
    struct Helper;

    CMD5 m_md5;  // the helper's alone while it runs
    uint64_t m_inPlace = 0;
    bool m_helperRefused = false;
    std::unique_ptr<Helper> m_helper;
};
