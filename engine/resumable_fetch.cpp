/*
 * Downloads one file of an item into its workspace folder through the run's downloader, resuming
 * from a part an earlier run left. FetchOnce makes one transfer through a CArchiveSink,
 * SettleArrival decides what a refused file becomes, and FetchResumable joins them. Both transfers
 * add to the same `facts` and write into the same `out`.
 */
#include "engine/resumable_fetch.h"

#include "engine/archive_sink.h"
#include "net/download_failure.h"
#include "net/http_downloader.h"

#include <cstdio>
#include <utility>

std::string UrlOf(const CUpdateRun& run, const std::string& serverPath) {
    return "http://" + run.m_strHost + ":" + std::to_string(run.m_nPort) + "/" + serverPath;
}

FetchArrival FetchOnce(CUpdateRun& run, const FetchTarget& target, bool pastCaches,
                       platform::File* out, const char** reason, TransferFacts* facts) {
    CHttpDownloader& downloader = run.Downloader();
    if (target.tentative) {
        downloader.SetNextTentative();
    }
    if (pastCaches) {
        downloader.SetNextPastCaches();
    }
    CArchiveSink sink(*target.folder, target.name, UrlOf(run, target.serverPath));
    // A resume point is taken only when a part was left; otherwise the default point is passed.
    ResumePoint point = target.partLeft ? sink.TakeOverPart(target.limit) : ResumePoint();
    downloader.SetBodyLimit(target.limit);
    bool done = downloader.DownloadTo(sink, target.serverPath.c_str(), &point);
    facts->received += sink.Received();
    // Only the first resumed offset is kept, so a later whole fetch, which passes the default
    // point, does not change it.
    if (facts->resumedFrom == 0) {
        facts->resumedFrom = sink.ResumedFrom();
    }
    FetchArrival arrival;
    if (!done) {
        sink.Leave(point);
        *reason = DownloadFailureName(downloader.LastFailure());
        return arrival;
    }
    if (!sink.Finish(out) || !out->Seek(0, SEEK_SET)) {
        *reason = "the downloaded file cannot be read";
        return arrival;
    }
    arrival.arrived = true;
    arrival.pieced = sink.Pieced();
    arrival.mayBeCached = downloader.LastMayBeCached();
    return arrival;
}

FetchVerdict SettleArrival(CUpdateRun& run, FetchTarget target, const FetchArrival& arrival,
                           bool accepted, const std::function<bool(platform::File&)>& accept,
                           platform::File* out, const char** reason, TransferFacts* facts,
                           bool* fetchedAgain) {
    bool again = false;
    FetchArrival got = arrival;
    // Runs at most twice: after the second fetch `again` is true, so the next pass returns Failed,
    // Accepted or Refused.
    for (;;) {
        if (fetchedAgain) {
            *fetchedAgain = again;
        }
        if (!got.arrived) {
            return FetchVerdict::Failed;
        }
        if (!out->Seek(0, SEEK_SET)) {
            *reason = "the downloaded file cannot be read";
            return FetchVerdict::Failed;
        }
        if (accepted) {
            return FetchVerdict::Accepted;
        }
        // A file that was neither pieced nor possibly cached would come the same way again, so it
        // is refused without another fetch.
        if (again || (!got.pieced && !got.mayBeCached)) {
            return FetchVerdict::Refused;
        }
        target.folder->RemoveOpenFile(*out, target.name);
        again = true;
        // The second fetch starts from the first byte and asks past caches only when the first
        // copy may have come from one.
        target.partLeft = false;
        got = FetchOnce(run, target, got.mayBeCached, out, reason, facts);
        // `accept` sees the file only when it arrived whole.
        accepted = got.arrived && accept(*out);
    }
}

FetchVerdict FetchResumable(CUpdateRun& run, FetchTarget target,
                            const std::function<bool(platform::File&)>& accept, platform::File* out,
                            const char** reason, TransferFacts* facts) {
    FetchArrival arrival = FetchOnce(run, target, false, out, reason, facts);
    bool accepted = arrival.arrived && accept(*out);
    return SettleArrival(run, std::move(target), arrival, accepted, accept, out, reason, facts);
}
