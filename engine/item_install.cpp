// Installing: every file the run planned to install, checked where it lands,
// then the records: in server mode the list archive, in a keyed run the
// verified signature, and last the new list itself. The sources are opened
// through the workspace's held folders; the installation is walked from its
// own folder, held, one level at a time.
#include "engine/list/entry_path.h"
#include "engine/file_install.h"
#include "engine/held_file.h"
#include "engine/item_archive.h"
#include "engine/list/item_digest.h"
#include "engine/checks/minisign.h"
#include "engine/list/server_layout.h"
#include "engine/update_planning.h"
#include "engine/item_install.h"
#include "engine/update_texts.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "engine/list/delta_check.h"
#include "engine/item_delta.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Stages one fetched item from its folder of the workspace. `tooManyOpen`
// tells whether it failed only because the process could open no more files.
bool StageItem(CUpdateRun& run, const RunItem& planned, CInstallBatch& batch, bool* tooManyOpen) {
    platform::ClearLastFileError();
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    bool server = run.m_nUpdateMode == UPDATE_MODE_SERVER;
    // A client's file this run unpacked may still be held open from its
    // writing, with its folder: read through that handle, from its start.
    CWorkspace::Unpacked* held =
        planned.usable && !server ? run.m_workspace.HeldUnpacked(planned.entry) : nullptr;
    std::string name = held ? held->name : std::string();
    std::shared_ptr<const platform::Folder> fetched =
        held             ? held->folder
        : planned.usable ? run.m_workspace.FolderOf(item.path, false, &name)
                         : nullptr;
    // A mirror installs the archive, a client the file.
    if (server) {
        name = layout::ArchivePath(name);
    }
    platform::File opened;
    if (held ? !held->file.Seek(0, SEEK_SET)
             : !fetched || !fetched->OpenFile(name, platform::File::Mode::ReadDenyWrite, &opened)) {
        *tooManyOpen = platform::LastErrorIsTooManyOpen();
        return false;
    }
    platform::File& source = held ? held->file : opened;
    // A file was checked by both its sums as it was fetched; where it is
    // staged, the same bytes are checked again by the strongest its entry
    // gives. A mirror's archive is read through by its own check.
    StagedFileCheck check =
        server ? StagedFileCheck(
                     [&item](platform::File& staged, CItemDigest&) {
                         return ArchiveHoldsItem(staged, item, StrongestSumOf(item));
                     },
                     ItemSums::None)
               : StagedFileCheck(
                     [&item](platform::File&, CItemDigest& copied) {
                         return DigestMatchesItem(copied, item);
                     },
                     StrongestSumOf(item));
    // The fetched file is the run's own, checked, and no one else's to
    // change: it becomes the staged file without a copy where it can. Its
    // judgement may wait while the next files are staged; a refusal then
    // shows at the commit, for this item alone.
    bool staged = batch.StageLinked(*fetched, name, source,
                                    server ? layout::ArchivePath(item.path) : item.path, check,
                                    CInstallBatch::Judged::BeforeCommit);
    *tooManyOpen = !staged && batch.TooManyOpen();
    return staged;
}

// Mirror: stages the item's deltas the run kept beside its archive, each
// checked against its offer where it is staged. How many were staged.
size_t StageMirrorDeltas(CUpdateRun& run, const RunItem& planned, CInstallBatch& batch) {
    const UpdateItem& item = run.m_arrCodeList[planned.entry];
    std::string name;
    std::shared_ptr<const platform::Folder> fetched =
        planned.deltas.empty() ? nullptr : run.m_workspace.FolderOf(item.path, false, &name);
    size_t staged = 0;
    for (size_t i = 0; fetched && i < planned.deltas.size(); ++i) {
        const DeltaOffer& offer = planned.deltas[i];
        std::string deltaName = DeltaNameOf(name, offer);
        platform::File source;
        if (deltaName.empty() ||
            !fetched->OpenFile(deltaName, platform::File::Mode::ReadDenyWrite, &source)) {
            continue;  // not fetched, or not kept
        }
        StagedFileCheck check(
            [&offer](platform::File& file, CItemDigest&) { return DeltaMatchesOffer(file, offer); },
            ItemSums::None);
        if (batch.StageLinked(*fetched, deltaName, source,
                              layout::DeltaPath(item.path, offer.baseMd5), check)) {
            ++staged;
        }
    }
    return staged;
}

// The items of one batch: staged, then durable and in place together.
class CItemBatch {
public:
    CItemBatch(const platform::Folder& root, InstallFolders& folders) : m_batch(root, folders) {}

    bool Stage(CUpdateRun& run, RunItem& item) {
        if (m_batch.Full() && !Commit()) {
            m_ok = false;
        }
        bool tooManyOpen = false;
        bool staged = StageItem(run, item, m_batch, &tooManyOpen);
        if (!staged && tooManyOpen && !m_batch.Empty()) {
            // The batch's open files and folders are let go by its commit.
            m_ok = Commit() && m_ok;
            staged = StageItem(run, item, m_batch, &tooManyOpen);
        }
        if (!staged) {
            Fail(item, tooManyOpen);
            return false;
        }
        m_items.push_back({&item, m_staged++});
        // A mirror's deltas go in with their archive; one that does not is
        // no failure of the item (clients then fetch the archive).
        if (run.m_nUpdateMode == UPDATE_MODE_SERVER) {
            m_staged += StageMirrorDeltas(run, item, m_batch);
        }
        return true;
    }

    // True when every item of the batch is in place, durable.
    bool Commit() {
        std::vector<bool> renamed;
        bool ok = m_batch.Commit(&renamed);
        for (const auto& [item, staged] : m_items) {
            if (staged < renamed.size() && renamed[staged]) {
                item->verdict = ItemVerdict::Installed;
            } else {
                Fail(*item);
            }
        }
        m_items.clear();
        m_staged = 0;
        return ok;
    }

    bool Ok() const { return m_ok; }

private:
    static void Fail(RunItem& item, bool tooManyOpen = false) {
        item.verdict = ItemVerdict::InstallFailed;
        item.reason =
            tooManyOpen ? kReasonTooManyOpen : "it could not be put in place and checked there";
    }

    CInstallBatch m_batch;
    std::vector<std::pair<RunItem*, size_t>> m_items;  // with the index of its staged file
    size_t m_staged = 0;                               // files staged in the batch
    bool m_ok = true;
};

}  // namespace

bool InstallItems(CUpdateRun& run) {
    IUpdateDisplay& display = run.Display();
    int count = static_cast<int>(run.m_arrCodeList.size());
    display.SetBarRange32(ProgressBar::Current, count);
    display.SetStatusText(kTextCopying);
    // A missing installation folder is made, as the folders of a target
    // always were.
    const platform::Folder* held = run.m_installation.OpenOrMake();
    if (!held) {
        return false;
    }
    const platform::Folder& root = *held;
    InstallFolders folders;
    CItemBatch batch(root, folders);
    bool ok = true;
    std::vector<RunItem>& items = run.m_result.items;
    size_t next = 0;  // the first item not yet staged, in list order
    for (int k = 0; k < count; ++k) {
        if (next < items.size() && items[next].entry == static_cast<size_t>(k)) {
            // Only files fetched and checked for this list: a stale file of an
            // older run never overwrites a current one. Each planned file must
            // arrive: one that cannot is an error, never skipped.
            RunItem& planned = items[next++];
            if (planned.verdict == ItemVerdict::Fetched ||
                planned.verdict == ItemVerdict::FetchedEarlier) {
                ok = batch.Stage(run, planned) && ok;
            } else {
                ok = false;
            }
        }
        display.SetBarPos(ProgressBar::Current, k);
    }
    ok = batch.Commit() && batch.Ok() && ok;
    if (!ok) {
        return false;
    }
    std::string records = std::string("\\") + layout::kListName;
    if (run.m_nUpdateMode == UPDATE_MODE_SERVER) {
        // The mirror serves the vendor's signed archive, checked once more as staged.
        platform::File archive;
        StagedFileCheck signedArchive(
            [&run](platform::File& staged, CItemDigest&) {
                std::string comment;
                return !run.m_list.signedList ||
                       VerifyMinisignSignatureOfOpenFile(staged, run.m_list.signature,
                                                         run.m_trustedKeys,
                                                         &comment) == SignatureStatus::Ok;
            },
            ItemSums::None);
        if (!run.m_workspace.Root().OpenFile(layout::kListArchiveName,
                                             platform::File::Mode::ReadDenyWrite, &archive) ||
            !InstallFile(archive, root, std::string("\\") + layout::kListArchiveName,
                         signedArchive)) {
            return false;
        }
    }
    // The verified signature: the record the next run's rollback check
    // reads, and what a mirror's clients verify.
    if (run.m_list.signedList &&
        !InstallFile(run.m_list.signature, root, std::string("\\") + layout::kListSignatureName)) {
        return false;
    }
    // The record of what is installed comes last: it never claims files that
    // are not there, and it is the list this run planned with, byte for byte.
    return InstallFile(run.m_list.text, root, records);
}
