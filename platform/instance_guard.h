// One updater at a time per machine: two must never share the temporary
// folder. Windows: the named mutex "VTRX_AUTOUPDATE_MUTEX", held until the
// process ends. POSIX: an exclusive lock on a file, released with the process.
#pragma once

#include <string>

// True when this process now holds the guard (or held it already); false
// when another process holds it, or when it could not be made at all: then
// `failure` (may be null) names what and why, and stays empty otherwise.
//
// POSIX: the lock file lies in the folder the working folder goes to
// (OpenPrivateFolderHome): beside it, or in the refuge when others may
// rename what is in the folder above. Whatever squats its name is moved
// aside (TakeLockFile). When another user's entry there cannot be moved (a
// sticky folder, a user who is not root), the lock goes to the refuge; a run
// that took the lock beside the folder also locks the refuge's, when there is
// one. `failure` names the file and, when another user's entry is in the
// way, its owner.
bool AcquireUpdaterGuard(std::string* failure = nullptr);

#ifndef _WIN32
// One updater at a time per installation, whatever temporary folder each
// uses: an exclusive lock on the installation folder itself (flock on a
// descriptor of it, kept for the life of the process), so every name of one
// folder meets in one lock and nothing is made in the installation. A lock
// that a process of another user (not root) holds does not stop the run, as
// with the lock file: Linux names the holder in /proc/locks. True when this
// process holds it (or the folder is not there: nothing to guard yet);
// false when another run holds it, with `holder` its process id.
bool AcquireInstallationGuard(const std::string& installPath, std::string* holder);

// After AcquireUpdaterGuard found the guard held: the process id the
// holder wrote into its lock file, or empty when it cannot be read.
std::string UpdaterGuardHolder();

// Where the POSIX lock file lies: "<temporary folder>.lock" (tests point it
// elsewhere).
void SetUpdaterGuardPath(const std::string& path);
#endif
