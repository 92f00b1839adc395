#include "engine/item_delta.h"

#include "engine/list/delta_check.h"
#include "engine/list/item_digest.h"
#include "engine/item_limits.h"
#include "engine/resumable_fetch.h"
#include "engine/list/server_layout.h"
#include "sys/delta_patch.h"
#include "sys/staging_path.h"

#include <algorithm>
#include <cstdio>

std::string DeltaNameOf(const std::string& name, const DeltaOffer& offer) {
    return layout::DeltaPath(name, offer.baseMd5);
}

namespace {

// Fetches `offer`'s delta of the item as `deltaName` and checks it against
// the offer; true with the delta open at its start.
bool FetchDelta(CUpdateRun& run, const UpdateItem& item, const DeltaOffer& offer,
                const platform::Folder& folder, const std::string& deltaName, bool partLeft,
                TransferFacts* facts, platform::File* delta) {
    std::string serverPath = run.m_strVersion + layout::DeltaPath(item.path, offer.baseMd5);
    const char* reason = nullptr;
    auto matches = [&offer](platform::File& file) { return DeltaMatchesOffer(file, offer); };
    // Never more than the item's archive may be, whatever the offer says.
    uint64_t limit = std::min(offer.size, ArchiveLimitOf(run, item));
    switch (FetchResumable(run, folder, deltaName, serverPath, limit, partLeft, true, matches,
                           delta, &reason, facts)) {
        case FetchVerdict::Accepted: return true;
        case FetchVerdict::Failed: return false;
        case FetchVerdict::Refused: break;
    }
    folder.RemoveOpenFile(*delta, deltaName);
    return false;
}

}  // namespace

bool FetchAsDelta(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                  const std::string& name, bool partLeft) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    const DeltaOffer& offer = planned.deltas[0];
    std::string deltaName = DeltaNameOf(name, offer);
    // Built under the name the unpacker would stage it under; a name that
    // is its own staging name has none.
    std::string staging = StagingNameFor(folder.Path(), name);
    if (staging == name) {
        staging.clear();
    }
    platform::File delta;
    if (deltaName.empty() || staging.empty() ||
        !FetchDelta(run, item, offer, folder, deltaName, partLeft, &planned.transfer, &delta)) {
        return false;
    }
    // The base is the installed file as the install reaches it; what the
    // delta makes of it counts only when it is the file the list names.
    platform::File base, out;
    folder.RemoveFile(name);  // a leftover of an earlier run must not survive
    bool built = run.m_installation.OpenFile(item.path, &base) &&
                 folder.OpenFile(staging, platform::File::Mode::CreateAlwaysReadBack, &out);
    if (built) {
        CItemDigest digest;
        DeltaStamp stamp;
        DeltaApply applied = ApplyDelta(
            delta, base, out, UnpackLimitOf(run, item),
            [&digest](const void* data, size_t size) { digest.Update(data, size); }, &stamp);
        // The time and attributes only for the file the list names, as the
        // unpacker gives them: a wrong one must stay removable.
        built = applied == DeltaApply::Applied && DigestMatchesItem(digest, item) &&
                (!stamp.given || out.SetDosTimeAndAttributes(stamp.dosTime, stamp.attributes)) &&
                folder.RenameOpenFile(out, staging, name);
    }
    if (!built && out.IsOpen()) {
        folder.RemoveOpenFile(out, staging);
    }
    if (built) {
        CountDeltaBytes(run, delta);
    }
    folder.RemoveOpenFile(delta, deltaName);
    if (built) {
        planned.viaDelta = true;
        FetchTally& tally = run.m_result.fetched;
        ++tally.items;
        ++tally.deltaItems;
        tally.deltaFileBytes += static_cast<uint64_t>(item.size > 0 ? item.size : 0);
    }
    return built;
}

void FetchMirrorDeltas(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                       const std::string& name) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    for (const DeltaOffer& offer : planned.deltas) {
        std::string deltaName = DeltaNameOf(name, offer);
        platform::File delta;
        if (!deltaName.empty() &&
            FetchDelta(run, item, offer, folder, deltaName,
                       CArchiveSink::PartLeftIn(folder, deltaName), &planned.transfer, &delta)) {
            CountDeltaBytes(run, delta);
        }
    }
}

void CountDeltaBytes(CUpdateRun& run, platform::File& file) {
    int64_t size = 0;
    int64_t at = 0;
    if (!file.Seek(0, SEEK_CUR, &at) || !file.Seek(0, SEEK_END, &size) ||
        !file.Seek(at, SEEK_SET)) {
        return;
    }
    run.m_result.fetched.deltaBytes += static_cast<uint64_t>(size);
}
