#include "engine/resumable_fetch.h"

#include "engine/archive_sink.h"
#include "net/download_failure.h"
#include "net/http_downloader.h"

#include <cstdio>

std::string UrlOf(const CUpdateRun& run, const std::string& serverPath) {
    return "http://" + run.m_strHost + ":" + std::to_string(run.m_nPort) + "/" + serverPath;
}

namespace {

enum class Got { Whole, Pieced, Failed };

Got FetchOnce(CUpdateRun& run, const FetchTarget& target, bool pastCaches, platform::File* out,
              const char** reason, TransferFacts* facts) {
    CHttpDownloader& downloader = run.Downloader();
    if (target.tentative) {
        downloader.SetNextTentative();
    }
    if (pastCaches) {
        downloader.SetNextPastCaches();
    }
    CArchiveSink sink(*target.folder, target.name, UrlOf(run, target.serverPath));
    ResumePoint point = target.partLeft ? sink.TakeOverPart(target.limit) : ResumePoint();
    downloader.SetBodyLimit(target.limit);
    bool done = downloader.DownloadTo(sink, target.serverPath.c_str(), &point);
    facts->received += sink.Received();
    if (facts->resumedFrom == 0) {
        facts->resumedFrom = sink.ResumedFrom();
    }
    if (!done) {
        sink.Leave(point);
        *reason = DownloadFailureName(downloader.LastFailure());
        return Got::Failed;
    }
    if (!sink.Finish(out) || !out->Seek(0, SEEK_SET)) {
        *reason = "the downloaded file cannot be read";
        return Got::Failed;
    }
    return sink.Pieced() ? Got::Pieced : Got::Whole;
}

}  // namespace

FetchVerdict FetchResumable(CUpdateRun& run, FetchTarget target,
                            const std::function<bool(platform::File&)>& accept, platform::File* out,
                            const char** reason, TransferFacts* facts) {
    bool again = false;
    bool pastCaches = false;
    for (;;) {
        Got got = FetchOnce(run, target, pastCaches, out, reason, facts);
        if (got == Got::Failed) {
            return FetchVerdict::Failed;
        }
        bool accepted = accept(*out);
        if (!out->Seek(0, SEEK_SET)) {
            *reason = "the downloaded file cannot be read";
            return FetchVerdict::Failed;
        }
        if (accepted) {
            return FetchVerdict::Accepted;
        }
        bool cached = run.Downloader().LastMayBeCached();
        if (again || (got != Got::Pieced && !cached)) {
            return FetchVerdict::Refused;
        }
        target.folder->RemoveOpenFile(*out, target.name);
        again = true;
        target.partLeft = false;
        pastCaches = cached;
    }
}
