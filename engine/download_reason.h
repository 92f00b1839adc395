// What a failed download of the run was: for reasons a person reads.
#pragma once

#include "engine/update_run.h"

#include <string>

// The URL the run's client last asked for and, when a response refused it,
// its status code and reason phrase: "http://host:port/path: HTTP 404 Not
// Found". Bytes of the phrase that are no printable ASCII show as "?".
std::string LastDownloadDetail(const CUpdateRun& run);
