// The run's last stage: the fetched files put into the installation.
#pragma once

#include "engine/update_run.h"

// Installs every file this run planned to install, checked where it lands,
// then the new list, last. True only when every one of them is in place.
bool InstallItems(CUpdateRun& run);
