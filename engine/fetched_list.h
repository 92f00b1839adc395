// The new update list as the run's first stage leaves it: the bytes that
// were fetched and checked, whether a signature vouched for them, and why a
// list was not used.
#pragma once

#include "engine/list/list_check.h"

#include <string>

struct FetchedList {
    ListCheck check = ListCheck::NotChecked;  // why a list was not used
    // The list as unpacked from the fetched (and verified) archive: what the
    // planning reads and what is recorded, never read again from a file.
    bool found = false;  // false: the archive held no list
    std::string text;
    // Set once its signature and claims were verified: then every entry must
    // carry its checksums, and the signature is recorded.
    bool signedList = false;
    std::string signature;  // the verified signature file
    // Without a trusted key: whether the server served a signature anyway
    // (nothing is checked with it).
    bool signatureOffered = false;
};
