/*
 * Reads a file to its end in fixed blocks, giving each to a callback that can stop early.
 */
#include "engine/checks/read_through.h"

#include <memory>

bool ReadThrough(platform::File& file, const std::function<bool(const char*, size_t)>& take) {
    std::unique_ptr<char[]> block(new char[kReadThroughBlock]);
    for (;;) {
        long got = file.Read(block.get(), kReadThroughBlock);
        if (got <= 0) {
            // Zero means end of file; a negative count is a failed read.
            return got == 0;
        }
        if (!take(block.get(), static_cast<size_t>(got))) {
            return false;
        }
    }
}
