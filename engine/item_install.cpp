// Installing: every file the run planned to install, checked where it lands,
// then the records: in server mode the list archive, in a keyed run the
// verified signature, and last the new list itself.
#include "engine/entry_path.h"
#include "engine/file_install.h"
#include "engine/held_file.h"
#include "engine/item_digest.h"
#include "engine/minisign.h"
#include "engine/server_layout.h"
#include "engine/update_planning.h"
#include "engine/update_stages.h"
#include "engine/update_texts.h"
#include "platform/codepage.h"
#include "sys/archive_entry.h"

#include <string>

namespace {

std::string InstallPathOf(const CUpdateRun& run, const std::string& entryPath) {
    return platform::ReplaceChar(run.m_strInstallPath + entryPath, '/', '\\');
}

std::string WorkspacePathOf(const CUpdateRun& run, const std::string& entryPath) {
    return platform::ReplaceChar(run.m_workspace.Path() + entryPath, '/', '\\');
}

std::string Md5Of(const std::string& bytes) {
    CItemDigest digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.FinalMd5();
}

}  // namespace

bool InstallItems(CUpdateRun& run) {
    IUpdateDisplay& display = run.Display();
    bool server = run.m_nUpdateMode == UPDATE_MODE_SERVER;
    std::string suffix = server ? layout::kArchiveSuffix : "";
    int count = static_cast<int>(run.m_arrCodeList.size());
    display.SetBarRange32(ProgressBar::Current, count);
    display.SetStatusText(kTextCopying);
    platform::CheckedFolders folders;
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        size_t index = static_cast<size_t>(k);
        const UpdateItem& item = run.m_arrCodeList[index];
        // Only files fetched and checked for this list: a stale file of an
        // older run never overwrites a current one. Each planned file must
        // arrive: one that cannot is an error, never skipped.
        if (run.m_arrInstallable[index]) {
            StagedCheck check = [&item, server](const std::string& staged, CItemDigest& copied) {
                if (!server) {
                    return DigestMatchesItem(copied, item);
                }
                CItemDigest read;
                return ReadArchiveEntry(
                           staged.c_str(), EntryFileName(item.path),
                           [&](const void* data, size_t size) {
                               read.Update(data, size);
                               return true;
                           },
                           nullptr) &&
                       DigestMatchesItem(read, item);
            };
            ok = IsEntryUsable(run, item) &&
                 InstallFile(WorkspacePathOf(run, item.path) + suffix,
                             InstallPathOf(run, item.path) + suffix, check, &folders) &&
                 ok;
        }
        display.SetBarPos(ProgressBar::Current, k);
    }
    if (!ok) {
        return false;
    }
    std::string fromList = run.m_workspace.Path() + "\\" + layout::kListName;
    std::string toList = run.m_strInstallPath + "\\" + layout::kListName;
    if (server) {
        // The mirror serves the vendor's signed archive, checked once more as staged.
        StagedCheck signedArchive = [&run](const std::string& staged, CItemDigest&) {
            std::string bytes;
            std::string comment;
            return !run.m_bSignedList ||
                   (ReadSmallFile(staged, 32u << 20, &bytes) &&
                    VerifyMinisignSignature(bytes, run.m_strListSignature, run.m_trustedKeys,
                                            &comment) == SignatureStatus::Ok);
        };
        if (!InstallFile(fromList + ".zip", toList + ".zip", signedArchive)) {
            return false;
        }
    }
    if (run.m_bSignedList) {
        // The verified signature: the record the next run's rollback check
        // reads, and what a mirror's clients verify.
        StagedCheck same = [&run](const std::string& staged, CItemDigest&) {
            std::string text;
            return ReadSmallFile(staged, kMaxMinisignSignatureText, &text) &&
                   text == run.m_strListSignature;
        };
        if (!InstallFile(fromList + ".zip" + layout::kSignatureSuffix,
                         toList + ".zip" + layout::kSignatureSuffix, same)) {
            return false;
        }
    }
    // The record of what is installed comes last: it never claims files that
    // are not there, and it is the list this run planned with.
    std::string planned = Md5Of(run.m_strNewList);
    StagedCheck same = [&planned](const std::string&, CItemDigest& copied) {
        return copied.FinalMd5() == planned;
    };
    return InstallFile(fromList, toList, same);
}
