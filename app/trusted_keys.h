// The minisign public keys built into this program (the CMake cache variable
// LKS_TRUSTED_KEYS names their files): an update list must be signed by one
// of them. None built in: lists are taken unsigned.
#pragma once

#include "engine/checks/minisign.h"

#include <string>
#include <vector>

std::vector<MinisignPublicKey> BuiltInTrustedKeys();

// Adds the public keys of the minisign key files `files` to `keys`; false,
// naming the file, when one is no key.
bool ReadTrustedKeyFiles(const std::vector<std::string>& files,
                         std::vector<MinisignPublicKey>* keys, std::string* error);
