// The run's first stage: the update list of the installed version, fetched
// into the workspace, checked in a keyed build, and unpacked.
#pragma once

#include "engine/update_run.h"

// Fetches "<version>/codelist.txt.zip" into the temporary folder and keeps
// the list it holds as the run's new list. False when there is none to use
// (the run's m_list.check says why).
bool FetchCodeList(CUpdateRun& run);
