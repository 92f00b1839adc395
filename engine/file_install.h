// Putting one file into the installation so that an interrupted run, or a
// power cut, never leaves a truncated one and nothing unchecked arrives: a
// batch of one file (CInstallBatch), staged beside its target, checked
// there, made durable and renamed over it, the rename made durable.
#pragma once

#include "engine/install_batch.h"
#include "platform/folder.h"

#include <string>
#include <string_view>

// Installs the file `relativePath` of the installation held open as `root`
// ("\program\a.dll"; SplitEntryPath) with the bytes read from `source` to
// its end, through a staging file in the target's folder (StagingPathFor's
// name), replacing the target in one rename.
//
// The folders are walked from `root` one level at a time through held
// handles and made where missing (InstallFolders::Reach): a link, junction
// or other reparse point at any level fails the file, and nothing outside
// the installation is written, made or changed.
//
// A read-only target is replaced all the same, and the new file keeps the
// source's read-only attribute and last-write time. On POSIX it keeps the
// permission bits of the file it replaces (looked at through the folder, a
// link not followed; a new one gets 0644), whatever the umask, never with
// write permission for group or others. With a check, the staged file must
// pass it before the rename. False, with the target untouched and no
// staging file left, when any step fails.
bool InstallFile(platform::File& source, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check = StagedFileCheck());
// The same with the bytes `bytes` (a list the run holds in memory): a new
// file of normal attributes, written now.
bool InstallFile(std::string_view bytes, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check = StagedFileCheck());

// Deletes a folder with everything in it, read-only files included, never
// following a link. True when the folder itself could be removed.
bool DeleteDirectory(const std::string& path);
