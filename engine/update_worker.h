// The worker that carries out one whole update: the list, the planning, the
// downloads and unpacking, closing the suite, installing, recording the new
// list and cleaning up. It reports only through the run's display.
#pragma once

#include "engine/update_run.h"
#include "sys/office_closer.h"

#include <functional>
#include <string>

// Called once the planning found something to do, before any download:
// false stops the run there (UpdateOutcome::Planned).
using AfterPlanning = std::function<bool(CUpdateRun& run)>;

// Runs the update on the calling thread.
UpdateOutcome RunUpdate(CUpdateRun& run, const AskOkCancel& ask,
                        const AfterPlanning& afterPlanning = AfterPlanning());

// The wizard's worker thread: RunUpdate on the run given as `param`,
// asking the user with a message box.
unsigned UpdateThreadProc(void* param);
