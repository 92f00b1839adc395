/*
 * Checks that a delta file has the offered size and SHA-256. It reads the file from its start and
 * leaves it rewound when both match.
 */
#include "engine/delta_check.h"

#include "engine/sha256.h"

#include <cstdio>
#include <memory>

bool DeltaMatchesOffer(platform::File& delta, const DeltaOffer& offer) {
    constexpr size_t kBlock = 64 * 1024;
    if (!delta.Seek(0, SEEK_SET)) {
        return false;
    }
    std::unique_ptr<char[]> block(new char[kBlock]);
    CSha256 sha;
    uint64_t total = 0;
    for (;;) {
        long got = delta.Read(block.get(), kBlock);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<uint64_t>(got);
        // Stops as soon as the file outgrows the offer, without hashing the rest.
        if (total > offer.size) {
            return false;
        }
        sha.Update(block.get(), static_cast<size_t>(got));
    }
    return total == offer.size && sha.Final() == offer.sha256 && delta.Seek(0, SEEK_SET);
}
