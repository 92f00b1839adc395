// Whether a received delta is the one the list offers: its size and SHA-256,
// judged on the open file before it is applied.
#pragma once

#include "engine/list/delta_offers.h"
#include "platform/fs.h"

// Reads `delta` from its start: true when it holds exactly `offer.size` bytes
// whose SHA-256 is `offer.sha256`. Reading stops past the offered size, so a
// longer file costs no more than the offer. The file is left at its start
// when true.
bool DeltaMatchesOffer(platform::File& delta, const DeltaOffer& offer);
