// One download of an item's archive or delta into its folder of the
// workspace, resumed where an earlier transfer stopped (CArchiveSink), and
// handed over as the open file that wrote it.
#pragma once

#include "engine/archive_sink.h"
#include "engine/update_run.h"
#include "platform/folder.h"
#include "platform/fs.h"

#include <cstdint>
#include <functional>
#include <string>

// The URL a part was fetched from: held bytes of another server, port or
// version are never resumed.
std::string UrlOf(const CUpdateRun& run, const std::string& serverPath);

// Downloads `serverPath` (at most `limit` bytes) as `name` in `folder`, going
// on from a part an earlier run left when `partLeft`. A file put together
// from held bytes and the rest that `check` refuses is fetched once more,
// whole: the held bytes may be what is wrong (a part spoilt on the disk, a
// server that changed the file but not its validator). True with the whole
// file open at its start in `out`; false with the client's reason. A
// `tentative` fetch (something else stands in when it fails) shows no failure.
// What came is added to `facts` and to the run's tally, whatever the outcome.
bool FetchResumable(CUpdateRun& run, const platform::Folder& folder, const std::string& name,
                    const std::string& serverPath, uint64_t limit, bool partLeft, bool tentative,
                    const std::function<bool(platform::File&)>& check, platform::File* out,
                    const char** reason, TransferFacts* facts);
