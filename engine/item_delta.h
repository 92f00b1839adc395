// Items that travel as deltas: a client fetches the difference from the file
// it has and rebuilds the new file from it; a mirror keeps every delta the
// list offers beside the archive, for the clients of its LAN.
#pragma once

#include "engine/resumable_fetch.h"
#include "engine/update_run.h"
#include "platform/folder.h"
#include "platform/fs.h"

#include <string>

// The name of `offer`'s delta beside the item's file `name` in its folder.
std::string DeltaNameOf(const std::string& name, const DeltaOffer& offer);

// Fetches the item's one delta (planned.deltas[0]), going on from a part an
// earlier run left when `partLeft`, checks its size and SHA-256, applies it
// to the installed file and writes the result as `name` in `folder`, checked
// against the list as an unpacked file is. True when the item is then
// fetched; false leaves nothing of the attempt behind (the part of a cut
// delta aside), for the archive to be fetched instead.
bool FetchAsDelta(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                  const std::string& name, bool partLeft);

// Mirror: fetches each delta the list offers for the item into `folder`
// beside its archive; a delta whose size or SHA-256 is not the offer's is
// not kept. A delta that cannot be had is no failure of the item.
void FetchMirrorDeltas(CUpdateRun& run, RunItem& planned, const platform::Folder& folder,
                       const std::string& name);
