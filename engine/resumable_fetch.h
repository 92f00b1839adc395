// One download of an item's archive or delta into its folder of the
// workspace, resumed where an earlier transfer stopped (CArchiveSink), and
// handed over as the open file that wrote it.
#pragma once

#include "engine/archive_sink.h"
#include "engine/update_run.h"
#include "platform/folder.h"
#include "platform/fs.h"

#include <cstdint>
#include <functional>
#include <string>

// The URL a part was fetched from: held bytes of another server, port or
// version are never resumed.
std::string UrlOf(const CUpdateRun& run, const std::string& serverPath);

enum class FetchVerdict {
    Failed,    // not downloaded: the client's reason says why
    Refused,   // downloaded, and `accept` refused it
    Accepted,  // downloaded, and `accept` took it
};

// One file to fetch into the workspace.
struct FetchTarget {
    const platform::Folder* folder = nullptr;  // its folder of the workspace, held
    std::string name;                          // its name there
    std::string serverPath;                    // what the server is asked for
    uint64_t limit = 0;                        // the most its body may bring
    bool partLeft = false;   // an earlier run left a part of it: gone on from there
    bool tentative = false;  // something else stands in when it fails: no failure shown
};

// How one fetch of a target ended, with what deciding on a refusal needs
// of it, kept so the decision may come after later downloads.
struct FetchArrival {
    bool arrived = false;      // whole, open at its start in the file handed over
    bool pieced = false;       // put together from bytes held before (CArchiveSink)
    bool mayBeCached = false;  // it may have come out of a cache on the way
};

// Downloads `target` once, going on from a part an earlier run left (when
// `target.partLeft`), into `out`, open at its start when it arrived; asks
// past every cache when `pastCaches`. When it did not, `reason` is the
// client's. What came is added to `facts`.
FetchArrival FetchOnce(CUpdateRun& run, const FetchTarget& target, bool pastCaches,
                       platform::File* out, const char** reason, TransferFacts* facts);

// What becomes of a file that arrived (`arrival`, in `out`) once `accepted`
// says whether its check took it: a refused one is fetched once more, whole,
// when a second fetch may mend it (as FetchResumable says) and handed to
// `accept`. `fetchedAgain` tells whether that second fetch was made.
FetchVerdict SettleArrival(CUpdateRun& run, FetchTarget target, const FetchArrival& arrival,
                           bool accepted, const std::function<bool(platform::File&)>& accept,
                           platform::File* out, const char** reason, TransferFacts* facts,
                           bool* fetchedAgain = nullptr);

// Downloads `target`, going on from a part an earlier run left, and hands
// the file, open at its start, to `accept`. A refused file is fetched once
// more, whole, when a second fetch may mend it: one put together from held
// bytes (a part spoilt on the disk, a server that changed the file but not
// its validator), and one that may have come out of a cache, which is then
// asked for past every cache on the way (a copy kept from before the file
// was published anew). Unless Failed, `out` holds the file last fetched,
// open at its start; Failed comes with the client's reason. What came is
// added to `facts`, whatever the outcome.
FetchVerdict FetchResumable(CUpdateRun& run, FetchTarget target,
                            const std::function<bool(platform::File&)>& accept, platform::File* out,
                            const char** reason, TransferFacts* facts);
