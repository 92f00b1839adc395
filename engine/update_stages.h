// The stages of one update, each in a file of its own, as RunUpdate calls
// them: fetching the list (list_fetch.cpp), fetching the items
// (item_fetch.cpp), installing (item_install.cpp).
#pragma once

#include "engine/update_run.h"
#include "net/http_downloader.h"

// The run's download client: its own, or the program's g_downloader.
inline CHttpDownloader& DownloaderOf(const CUpdateRun& run) {
    return run.m_pDownloader ? *run.m_pDownloader : g_downloader;
}

// Downloads every planned item into the workspace and, in client mode,
// unpacks and checks it; in server mode checks the archive. True when every
// item arrived whole.
bool DownloadItems(CUpdateRun& run);

// Installs every file this run planned to install, checked where it lands,
// then the new list, last. True only when every one of them is in place.
bool InstallItems(CUpdateRun& run);
