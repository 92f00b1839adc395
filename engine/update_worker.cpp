// The worker: one whole update, its stages in the order the run takes them.
#include "engine/update_worker.h"

#include "engine/file_install.h"
#include "engine/update_planning.h"
#include "engine/item_fetch.h"
#include "engine/item_install.h"
#include "engine/list_fetch.h"
#include "engine/update_texts.h"
#include "platform/thread.h"
#include "sys/office_closer.h"
#include "net/http_downloader.h"

namespace {

constexpr uint32_t kNoticeIntervalMs = 200;

// A run whose installation now matches its list leaves no temporary folder:
// nothing in it is of use to a later run. One that stays is said.
void RemoveWorkspace(CUpdateRun& run) {
    if (!run.m_workspace.Remove()) {
        run.m_result.workspaceLeft = run.m_workspace.Path();
    }
}

// The stages in their order, up to the first that ends the run.
UpdateOutcome RunStages(CUpdateRun& run, const AskOkCancel& ask,
                        const AfterPlanning& afterPlanning) {
    IUpdateDisplay& display = run.Display();
    CHttpDownloader& downloader = run.Downloader();
    // A client that could not start (a host name that does not resolve)
    // fetches nothing: its reason stays the download client's last failure.
    downloader.SetProxy(run.m_proxy);
    bool ready = downloader.Init(run.m_strHost.c_str(), run.m_nPort, display.NotifyTarget());
    // A few repaints a second show the downloads: not a message per file or block.
    downloader.SetNoticeInterval(kNoticeIntervalMs);

    // The temporary folder is made the run's own and held: files fetched
    // earlier count only from there, and everything of the run goes through it.
    bool held = run.m_workspace.Open(run.m_strTempDir, &run.m_result.workspaceProblem);
    // The installation is held beside it; a new one is made at the install.
    run.m_installation.Open(run.m_strInstallPath);
    if (!held || !ready || !FetchCodeList(run)) {
        if (!ready) {
            run.m_list.check = ListCheck::Missing;  // the client's failure says why
        }
        if (!held) {
            run.m_list.check = ListCheck::NoPrivateFolder;
        }
        return IsTrustFailure(run.m_list.check) ? UpdateOutcome::ListNotTrusted
                                                : UpdateOutcome::ListNotFound;
    }
    if (!BuildDownloadList(run)) {
        if (run.m_list.check == ListCheck::Damaged) {  // more entries than a list may have
            return UpdateOutcome::ListNotFound;
        }
        return UpdateOutcome::NothingToUpdate;
    }
    if (afterPlanning && !afterPlanning(run)) {
        return UpdateOutcome::Planned;
    }
    bool downloaded = DownloadItems(run);
    run.m_bDownloadsEnded = true;
    if (!downloaded) {
        return UpdateOutcome::DownloadErrors;
    }
    if (!EnsureOfficeClosed(run.m_strInstallPath, ask)) {
        return UpdateOutcome::Cancelled;
    }
    if (!InstallItems(run)) {
        return UpdateOutcome::InstallFailed;  // the temporary folder stays for the next run
    }
    display.FillBar(ProgressBar::Current);
    display.FillBar(ProgressBar::Total);
    return UpdateOutcome::Completed;
}

// The text that ends a run of `outcome`; none after a stop the caller asked for.
const char* ClosingTextOf(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Completed: return kTextCompleted;
        case UpdateOutcome::NothingToUpdate: return kTextAlreadyNewest;
        case UpdateOutcome::ListNotFound: return kTextListNotFound;
        case UpdateOutcome::ListNotTrusted: return kTextListNotTrusted;
        case UpdateOutcome::DownloadErrors:
        case UpdateOutcome::InstallFailed: return kTextErrors;
        case UpdateOutcome::Cancelled: return kTextCancelled;
        case UpdateOutcome::Planned: return nullptr;
    }
    return nullptr;
}

// A run that failed offers no Next: it is to be run again.
bool OffersNext(UpdateOutcome outcome) {
    return outcome == UpdateOutcome::Completed || outcome == UpdateOutcome::NothingToUpdate ||
           outcome == UpdateOutcome::Cancelled || outcome == UpdateOutcome::Planned;
}

}  // namespace

UpdateOutcome RunUpdate(CUpdateRun& run, const AskOkCancel& ask,
                        const AfterPlanning& afterPlanning) {
    IUpdateDisplay& display = run.Display();
    platform::LowerCurrentThreadPriority();
    display.SetWizardButtons(PSWIZB_NONE);
    UpdateOutcome outcome = RunStages(run, ask, afterPlanning);
    if (outcome == UpdateOutcome::Completed || outcome == UpdateOutcome::NothingToUpdate) {
        RemoveWorkspace(run);
    }
    // Whatever stays in the temporary folder is there for the next run.
    run.m_workspace.ReleaseUnpacked();
    run.m_workspace.RemoveRetiredArchives();
    // Download notifications still on their way are dropped from here on, so
    // that the closing text is the last one.
    run.m_bDownloadsEnded = true;
    if (const char* text = ClosingTextOf(outcome)) {
        display.SetStatusText(text);
    }
    if (outcome == UpdateOutcome::Completed || outcome == UpdateOutcome::Cancelled) {
        run.m_bUpdated = outcome == UpdateOutcome::Completed;
    }
    if (OffersNext(outcome)) {
        display.SetWizardButtons(PSWIZB_NEXT_BUTTON);
    }
    run.m_result.outcome = outcome;
    return outcome;
}

unsigned UpdateThreadProc(void* param) {
    RunUpdate(*static_cast<CUpdateRun*>(param), AskWithMessageBox);
    return 0;
}
