// The state of one update run: its inputs, the three item lists and the
// display the engine reports to. The wizard's progress page holds one; the
// console updater and the tests make their own.
#pragma once

#include "engine/fetched_list.h"
#include "engine/installation.h"
#include "engine/list/list_check.h"
#include "engine/checks/minisign.h"
#include "engine/run_clock.h"
#include "engine/run_result.h"
#include "engine/update_display.h"
#include "engine/update_mode.h"
#include "engine/list/update_item.h"
#include "engine/workspace.h"
#include "net/proxy_settings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CHttpDownloader;

class CUpdateRun {
public:
    // The run fetches through `downloader` (the program's g_downloader, a
    // test's own) and reads the time from `clock`.
    CUpdateRun(IUpdateDisplay* display, CHttpDownloader& downloader,
               RunClock clock = WallClockSeconds)
        : m_pDisplay(display), m_downloader(downloader), m_clock(clock) {}

    std::vector<UpdateItem> m_arrInstalled;  // the installation's "codelist.txt"
    std::vector<UpdateItem> m_arrCodeList;   // every line of the new list
    std::vector<UpdateItem> m_arrDownload;   // to download; item k is row k of the file list
    int m_nCurrent = 0;                      // index in m_arrDownload being downloaded
    std::string m_strInstallPath;
    std::string m_strTempDir;
    std::string m_strVersion;
    std::string m_strHost;
    bool m_bUpdated = true;  // false only after the user cancelled
    int m_nPort = 80;        // the server's port (tests and the console updater change it)
    int m_nUpdateMode = UPDATE_MODE_CLIENT;
    std::optional<ProxyServer> m_proxy;  // none: straight to the server

    // The entries this run acts on (the planning's), what became of each, and
    // how the run ended.
    RunResult m_result;

    // The keys a list must be signed with; none: lists are taken unsigned.
    std::vector<MinisignPublicKey> m_trustedKeys;
    FetchedList m_list;  // the new list, as the first stage left it

    // The installation and the temporary folder, held for the whole run.
    CInstallation m_installation;
    CWorkspace m_workspace;

    // Set by the worker once its last download has returned, before any
    // closing text: a download notification still on its way is then not
    // shown, so the worker's closing text is the last one.
    std::atomic<bool> m_bDownloadsEnded{false};

    // The planning checks each file the installed list records against its
    // recorded checksums (MD5, and SHA-256 under a recorded signature) and
    // fetches again those missing or changed.
    bool m_bRepair = false;
    // Without a trusted key: whether to ask the server for the list's
    // signature (nothing is checked with it).
    bool m_bProbeSignature = false;

    IUpdateDisplay& Display() { return *m_pDisplay; }
    CHttpDownloader& Downloader() const { return m_downloader; }
    int64_t Now() const { return m_clock(); }

private:
    IUpdateDisplay* m_pDisplay;
    CHttpDownloader& m_downloader;
    RunClock m_clock;
};
