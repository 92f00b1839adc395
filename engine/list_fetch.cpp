// Fetching the update list: the archive, in a keyed build its signature and
// what it claims, then the list itself, kept as the bytes that were checked.
#include "engine/folder_sink.h"
#include "engine/held_file.h"
#include "engine/list/item_digest.h"
#include "engine/list/list_claims.h"
#include "engine/checks/minisign.h"
#include "engine/list/server_layout.h"
#include "engine/list/code_list.h"
#include "engine/list_fetch.h"
#include "sys/unzipper.h"
#include "net/http_downloader.h"

#include <optional>

namespace {

// The list archive's and its signature's transfers.
constexpr uint64_t kMaxListArchive = 32ull << 20;
constexpr uint64_t kMaxSignature = kMaxMinisignSignatureText;

// The serial of the list the installation last recorded, from its recorded
// signature; none before the first signed update.
std::optional<uint64_t> RecordedSerial(const CUpdateRun& run) {
    std::string text;
    MinisignSignature signature;
    ListClaims claims;
    if (run.m_installation.ReadFile(std::string("\\") + layout::kListSignatureName,
                                    kMaxMinisignSignatureText, &text) &&
        ParseMinisignSignature(text, &signature) &&
        ParseListClaims(signature.trustedComment, &claims)) {
        return claims.serial;
    }
    return std::nullopt;
}

// Downloads the version folder's file `name` into the workspace's root, past
// every cache on the way with `pastCaches`; `mayBeCached` learns whether the
// answer may have come out of a cache.
bool FetchListFile(CUpdateRun& run, const char* name, uint64_t limit, bool pastCaches,
                   bool* mayBeCached) {
    CHttpDownloader& downloader = run.Downloader();
    std::string server = layout::ListFilePath(run.m_strVersion, name);
    CFolderFileSink sink(run.m_workspace.Root(), name);
    downloader.SetBodyLimit(limit);
    if (pastCaches) {
        downloader.SetNextPastCaches();
    }
    bool fetched = downloader.DownloadTo(sink, server.c_str());
    *mayBeCached = *mayBeCached || downloader.LastMayBeCached();
    return fetched;
}

// Fetches the list archive's signature and checks it, and what it claims
// (against the serial the installation recorded), over the archive's bytes
// as read through `archive`, before anything of the archive is unpacked.
ListCheck VerifyListArchive(CUpdateRun& run, platform::File& archive,
                            std::optional<uint64_t> recordedSerial, bool pastCaches,
                            bool* mayBeCached) {
    const platform::Folder& root = run.m_workspace.Root();
    if (!FetchListFile(run, layout::kListSignatureName, kMaxSignature, pastCaches, mayBeCached)) {
        return ListCheck::SignatureMissing;
    }
    std::string text;
    if (!ReadHeldFile(root, layout::kListSignatureName, kMaxMinisignSignatureText, &text)) {
        return ListCheck::SignatureMalformed;
    }
    std::string comment;
    switch (VerifyMinisignSignatureOfOpenFile(archive, text, run.m_trustedKeys, &comment)) {
        case SignatureStatus::Ok: break;
        case SignatureStatus::Malformed: return ListCheck::SignatureMalformed;
        case SignatureStatus::UnknownKey: return ListCheck::UnknownKey;
        case SignatureStatus::BadSignature:
        case SignatureStatus::BadGlobalSignature: return ListCheck::BadSignature;
        case SignatureStatus::Unreadable: return ListCheck::Missing;
    }
    ListClaims claims;
    if (!ParseListClaims(comment, &claims)) {
        return ListCheck::ClaimsMalformed;
    }
    switch (CheckListClaims(claims, run.m_strVersion, recordedSerial, run.Now())) {
        case ClaimsVerdict::Accepted: break;
        case ClaimsVerdict::WrongVersion: return ListCheck::WrongVersion;
        case ClaimsVerdict::Rollback: return ListCheck::Rollback;
        case ClaimsVerdict::Expired: return ListCheck::Expired;
    }
    run.m_list.signature = text;
    run.m_list.signedList = true;
    return ListCheck::Verified;
}

}  // namespace

bool FetchCodeList(CUpdateRun& run) {
    const platform::Folder& root = run.m_workspace.Root();
    run.m_list.found = false;
    run.m_list.text.clear();
    platform::File archive;
    bool mayBeCached = false;
    // What the installation recorded, read once for both tries.
    std::optional<uint64_t> recordedSerial =
        run.m_trustedKeys.empty() ? std::nullopt : RecordedSerial(run);
    for (bool pastCaches : {false, true}) {
        run.m_list.check = ListCheck::Missing;
        archive.Close();  // the file is written anew
        if (!FetchListFile(run, layout::kListArchiveName, kMaxListArchive, pastCaches,
                           &mayBeCached) ||
            !root.OpenFile(layout::kListArchiveName, platform::File::Mode::ReadDenyWrite,
                           &archive)) {
            return false;
        }
        if (run.m_trustedKeys.empty()) {
            break;
        }
        // Nothing of an unsigned or wrongly signed list is read. One older
        // than the installation's may be a copy a cache kept from before the
        // list was published anew: the list and its signature are asked for
        // once more past every cache on the way.
        run.m_list.check =
            VerifyListArchive(run, archive, recordedSerial, pastCaches, &mayBeCached);
        if (run.m_list.check == ListCheck::Verified) {
            break;
        }
        if (run.m_list.check != ListCheck::Rollback || !mayBeCached || pastCaches) {
            return false;
        }
    }
    // A list left by an earlier run must not stand in for a missing one.
    root.RemoveFile(layout::kListName);
    // What the planning reads and what is recorded are the bytes unpacked
    // here from the archive that was fetched (and verified), through the same
    // handle. Only the list is written, and only when it is the archive's one list.
    std::string text;
    UnzipOptions options;
    options.sizeLimit = kMaxListBytes;
    options.sink = [&text](const UnzipFileInfo&, const void* data, size_t size) {
        text.append(static_cast<const char*>(data), size);
    };
    switch (UnpackArchiveEntry(archive, layout::kListName, root, layout::kListName, options)) {
        case EntryUnpack::Written:
            run.m_list.text = std::move(text);
            run.m_list.found = true;
            break;
        case EntryUnpack::Missing: break;  // no list: the planning finds nothing to do
        case EntryUnpack::Unreadable: return false;
        case EntryUnpack::Repeated:
        case EntryUnpack::Failed:
            // Two lists, or one that did not unpack whole: nothing of it counts.
            run.m_list.check = ListCheck::Damaged;
            return false;
    }
    if (run.m_list.check == ListCheck::Missing) {
        run.m_list.check = ListCheck::NotChecked;
    }
    if (run.m_trustedKeys.empty() && run.m_bProbeSignature) {
        // Only asked whether there is one: with no key, nothing could check it.
        std::string signature = layout::ListFilePath(run.m_strVersion, layout::kListSignatureName);
        CFolderFileSink probe(root, layout::kListSignatureName);
        run.Downloader().SetBodyLimit(kMaxSignature);
        run.Downloader().SetNextTentative();
        run.m_list.signatureOffered = run.Downloader().DownloadTo(probe, signature.c_str());
        root.RemoveFile(layout::kListSignatureName);
    }
    return true;
}
