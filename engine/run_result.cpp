/*
 * Sums the items' transfer facts into one tally.
 */
#include "engine/run_result.h"

FetchTally RunResult::Fetched() const {
    FetchTally tally;
    for (const RunItem& item : items) {
        tally.bytes += item.transfer.received;
        tally.deltaBytes += item.transfer.deltaBytes;
        if (item.transfer.arrived) {
            ++tally.items;
        }
        if (item.viaDelta) {
            ++tally.deltaItems;
            // A negative listed size counts as zero bytes.
            tally.deltaFileBytes += static_cast<uint64_t>(item.size > 0 ? item.size : 0);
        }
    }
    return tally;
}
