// The run's second stage: every planned item fetched into the workspace.
#pragma once

#include "engine/update_run.h"

// Downloads every planned item into the workspace and, in client mode,
// unpacks and checks it; in server mode checks the archive. True when every
// item arrived whole.
bool DownloadItems(CUpdateRun& run);
