/*
 * Hashes the delta from its start while counting bytes, and accepts it only when the read
 * completed, the count equals the offer and the digest matches, rewinding last.
 */
#include "engine/list/delta_check.h"

#include "engine/checks/read_through.h"
#include "engine/checks/sha256.h"

#include <cstdio>

bool DeltaMatchesOffer(platform::File& delta, const DeltaOffer& offer) {
    if (!delta.Seek(0, SEEK_SET)) {
        return false;
    }
    CSha256 sha;
    uint64_t total = 0;
    bool whole = ReadThrough(delta, [&](const char* data, size_t size) {
        total += size;
        sha.Update(data, size);
        return total <= offer.size;
    });
    return whole && total == offer.size && sha.Final() == offer.sha256 && delta.Seek(0, SEEK_SET);
}
