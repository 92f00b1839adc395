// The worker: one whole update, its stages in the order the run takes them.
#include "engine/update_worker.h"

#include "engine/file_install.h"
#include "engine/update_planning.h"
#include "engine/update_stages.h"
#include "engine/update_texts.h"
#include "platform/thread.h"
#include "sys/office_closer.h"

namespace {

constexpr uint32_t kNoticeIntervalMs = 200;

// Shows the text that ends the run. Download notifications still on their
// way are dropped from here on, so that this text is the last one.
void ShowClosingText(CUpdateRun& run, const char* text) {
    run.m_bDownloadsEnded = true;
    run.Display().SetStatusText(text);
}

// Records how the run ended, in its result and for the caller.
UpdateOutcome Ended(CUpdateRun& run, UpdateOutcome outcome) {
    run.m_result.outcome = outcome;
    return outcome;
}

// A run whose installation now matches its list leaves no temporary folder:
// nothing in it is of use to a later run. One that stays is said.
void RemoveWorkspace(CUpdateRun& run) {
    if (!run.m_workspace.Remove()) {
        run.m_result.workspaceLeft = run.m_workspace.Path();
    }
}

}  // namespace

UpdateOutcome RunUpdate(CUpdateRun& run, const AskOkCancel& ask,
                        const AfterPlanning& afterPlanning) {
    IUpdateDisplay& display = run.Display();
    platform::LowerCurrentThreadPriority();
    display.SetWizardButtons(PSWIZB_NONE);
    // A client that could not start (a host name that does not resolve)
    // fetches nothing: its reason stays the download client's last failure.
    DownloaderOf(run).SetProxy(run.m_proxy);
    bool ready = DownloaderOf(run).Init(run.m_strHost.c_str(), run.m_nPort, display.NotifyTarget());
    // A few repaints a second show the downloads: not a message per file or block.
    DownloaderOf(run).SetNoticeInterval(kNoticeIntervalMs);

    // The temporary folder is made the run's own and held: files fetched
    // earlier count only from there, and everything of the run goes through it.
    bool held = run.m_workspace.Open(run.m_strTempDir, &run.m_strWorkspaceProblem);
    if (!held || !ready || !FetchCodeList(run)) {
        if (!ready) {
            run.m_listCheck = ListCheck::Missing;  // the client's failure says why
        }
        if (!held) {
            run.m_listCheck = ListCheck::NoPrivateFolder;
        }
        ShowClosingText(run,
                        IsTrustFailure(run.m_listCheck) ? kTextListNotTrusted : kTextListNotFound);
        return Ended(run, IsTrustFailure(run.m_listCheck) ? UpdateOutcome::ListNotTrusted
                                                          : UpdateOutcome::ListNotFound);
    }
    if (!BuildDownloadList(run)) {
        if (run.m_listCheck == ListCheck::Damaged) {  // more entries than a list may have
            ShowClosingText(run, kTextListNotFound);
            return Ended(run, UpdateOutcome::ListNotFound);
        }
        RemoveWorkspace(run);
        ShowClosingText(run, kTextAlreadyNewest);
        display.SetWizardButtons(PSWIZB_NEXT_BUTTON);
        return Ended(run, UpdateOutcome::NothingToUpdate);
    }
    if (afterPlanning && !afterPlanning(run)) {
        run.m_bDownloadsEnded = true;
        display.SetWizardButtons(PSWIZB_NEXT_BUTTON);
        return Ended(run, UpdateOutcome::Planned);
    }
    bool downloaded = DownloadItems(run);
    run.m_bDownloadsEnded = true;
    if (!downloaded) {
        ShowClosingText(run, kTextErrors);
        return Ended(run, UpdateOutcome::DownloadErrors);
    }
    if (!EnsureOfficeClosed(run.m_strInstallPath, ask)) {
        ShowClosingText(run, kTextCancelled);
        run.m_bUpdated = false;
        display.SetWizardButtons(PSWIZB_NEXT_BUTTON);
        return Ended(run, UpdateOutcome::Cancelled);
    }
    if (!InstallItems(run)) {
        // The temporary folder stays: the next run installs from it.
        ShowClosingText(run, kTextErrors);
        return Ended(run, UpdateOutcome::InstallFailed);
    }
    display.FillBar(ProgressBar::Current);
    display.FillBar(ProgressBar::Total);
    RemoveWorkspace(run);
    ShowClosingText(run, kTextCompleted);
    run.m_bUpdated = true;
    display.SetWizardButtons(PSWIZB_NEXT_BUTTON);
    return Ended(run, UpdateOutcome::Completed);
}

unsigned UpdateThreadProc(void* param) {
    RunUpdate(*static_cast<CUpdateRun*>(param), AskWithMessageBox);
    return 0;
}
