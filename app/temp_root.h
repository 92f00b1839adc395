// The shared temporary root: the folder the updater's temporary folder and
// its launcher's copy lie in (Windows "c:\temp").
#pragma once

#include <string>

// Makes the folder that `path` lies in ("c:\temp" for "c:\temp\lksupdate")
// when it is missing, with CreateSharedTempRoot's rights: others may list and
// read what is in it, but not add, rename, delete or replace anything. The
// levels above it are made as usual. One that exists is left as it is:
// nothing relies on its rights, the run holds its own working folder.
void CreateTempRootOf(const std::string& path);
