#include "engine/item_delta.h"

#include "engine/list/delta_check.h"
#include "engine/list/item_digest.h"
#include "engine/archive_sink.h"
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

// The target of `offer`'s delta of the item whose file is `name` in
// `folder`, as a tentative fetch; no name when the offer's MD5 names no delta.
FetchTarget DeltaTarget(const CUpdateRun& run, const RunItem& planned, const DeltaOffer& offer,
                        const platform::Folder& folder, const std::string& name) {
    FetchTarget target;
    target.folder = &folder;
    target.name = DeltaNameOf(name, offer);
    target.serverPath =
        layout::ServerPath(run.m_strVersion, layout::DeltaPath(planned.path, offer.baseMd5));
    // Never more than the item's archive may be, whatever the offer says.
    target.limit = std::min(offer.size, planned.bounds.archive);
    target.tentative = true;
    return target;
}

// Fetches `offer`'s delta as `target` and checks it against the offer; true
// with the delta open at its start.
bool FetchDelta(CUpdateRun& run, RunItem& planned, const DeltaOffer& offer,
                const FetchTarget& target, platform::File* delta) {
    if (target.name.empty()) {
        return false;
    }
    const char* reason = nullptr;
    auto matches = [&offer](platform::File& file) { return DeltaMatchesOffer(file, offer); };
    switch (FetchResumable(run, target, matches, delta, &reason, &planned.transfer)) {
        case FetchVerdict::Accepted: return true;
        case FetchVerdict::Failed: return false;
        case FetchVerdict::Refused: break;
    }
    target.folder->RemoveOpenFile(*delta, target.name);
    return false;
}

// The size of an open file, where it stands left as it was; 0 when unknown.
uint64_t SizeOf(platform::File& file) {
    int64_t size = 0;
    int64_t at = 0;
    if (!file.Seek(0, SEEK_CUR, &at) || !file.Seek(0, SEEK_END, &size) ||
        !file.Seek(at, SEEK_SET)) {
        return 0;
    }
    return static_cast<uint64_t>(size);
}

}  // namespace

bool FetchAsDelta(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                  const std::string& name, bool partLeft) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    const DeltaOffer& offer = planned.deltas[0];
    FetchTarget target = DeltaTarget(run, planned, offer, folder, name);
    target.partLeft = partLeft;
    // Built under the name the unpacker would stage it under; a name that
    // is its own staging name has none.
    std::string staging = StagingNameFor(folder.Path(), name);
    platform::File delta;
    if (staging.empty() || staging == name || !FetchDelta(run, planned, offer, target, &delta)) {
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
            delta, base, out, planned.bounds.unpacked,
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
        planned.transfer.deltaBytes += SizeOf(delta);
        planned.transfer.arrived = true;
        planned.viaDelta = true;
    }
    folder.RemoveOpenFile(delta, target.name);
    return built;
}

void FetchMirrorDeltas(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                       const std::string& name) {
    for (const DeltaOffer& offer : planned.deltas) {
        FetchTarget target = DeltaTarget(run, planned, offer, folder, name);
        target.partLeft = !target.name.empty() && CArchiveSink::PartLeftIn(folder, target.name);
        platform::File delta;
        if (FetchDelta(run, planned, offer, target, &delta)) {
            planned.transfer.deltaBytes += SizeOf(delta);
        }
    }
}
