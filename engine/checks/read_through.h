// Reading a file through once, block by block: the one loop that checks,
// copies and small reads share.
#pragma once

#include "platform/fs.h"

#include <cstddef>
#include <functional>

// Large enough that a system call costs little next to the work on its
// bytes, small enough to stay in the processor's cache.
constexpr size_t kReadThroughBlock = 256 * 1024;

// Hands what is left to read of `file` to `take`, block by block. False when
// a read fails or `take` returns false (too much, or a mismatch).
bool ReadThrough(platform::File& file, const std::function<bool(const char*, size_t)>& take);

// Hands what is left to read of `file` to `digest.Update` (an MD5, a
// SHA-256, an entry's digest). False when a read fails.
template <typename Digest>
bool DigestThrough(platform::File& file, Digest& digest) {
    return ReadThrough(file, [&digest](const char* data, size_t size) {
        digest.Update(data, size);
        return true;
    });
}
