/*
 * Switches a version folder on Windows, where a folder cannot be renamed over another. The old
 * folder is moved to the spare name and the new tree is moved into its place; the old folder is
 * moved back if the second move fails. After a switch, the folder's volume serial and file index
 * go into a ".<version>.made" record beside it. ForeignVersionFolder compares the folder's
 * identity with that record to recognise the folder as one the publisher made. A rename on one
 * volume keeps the file index, so the identity read after the move still matches at the next
 * publish.
 */
#include "tools/publish/version_switch.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"
#include "tools/publish/system_error.h"

#include <windows.h>

#include <cstdio>

namespace publish {

namespace {

// The record beside the version folder: the identity of the folder the
// publisher put there.
std::string RecordPath(const std::string& serverRoot, const std::string& version) {
    return JoinPath(serverRoot, "." + version + ".made");
}

// The volume and file index of the folder `path`; empty when it cannot be read.
std::string FolderIdentity(const std::string& path) {
    // Asks for no access rights and shares everything, so the query does not block the server.
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder handle at all.
    HANDLE folder =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    if (!ok) {
        return std::string();
    }
    char text[64];
    // Writes 25 characters: "%08lX" for the volume, a colon, then the high and low halves of the
    // index. Example: "0000ABCD:0000000100000002".
    snprintf(text, sizeof text, "%08lX:%08lX%08lX",
             static_cast<unsigned long>(info.dwVolumeSerialNumber),
             static_cast<unsigned long>(info.nFileIndexHigh),
             static_cast<unsigned long>(info.nFileIndexLow));
    return text;
}

std::string ReadRecord(const std::string& path) {
    platform::File file;
    char buffer[64];
    long n = 0;
    if (!file.Open(path.c_str(), platform::File::Mode::ReadDenyWrite) ||
        (n = file.Read(buffer, sizeof buffer)) <= 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

void WriteRecord(const std::string& path, const std::string& identity) {
    platform::File file;
    if (file.Open(path.c_str(), platform::File::Mode::CreateAlways)) {
        // The result of the write is not checked, and SwitchVersion has already switched the
        // folder by this point.
        file.Write(identity.data(), identity.size());
    }
}

}  // namespace

std::string ForeignVersionFolder(const std::string& serverRoot, const std::string& version) {
    std::string target = JoinPath(serverRoot, version);
    platform::FileAttributes attrs = platform::GetAttributes(target.c_str());
    if (!attrs.exists) {
        return std::string();
    }
    // Only a folder can be recognised. A file at the version path, or a folder whose identity
    // cannot be read or does not match the record, is refused.
    if (attrs.directory) {
        std::string identity = FolderIdentity(target);
        if (!identity.empty() && identity == ReadRecord(RecordPath(serverRoot, version))) {
            return std::string();
        }
    }
    return Printable(target) +
           " was not made by lks-publish; it is never moved or deleted: move it away yourself, "
           "or publish into another server root";
}

bool SwitchVersion(const std::string& serverRoot, const std::string& version,
                   const std::string& treeName, const std::string& spareName, std::string* previous,
                   std::string* error) {
    // Nothing can still be looking up a file in a renamed folder: it goes now.
    previous->clear();
    std::string why = ForeignVersionFolder(serverRoot, version);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    std::string target = JoinPath(serverRoot, version);
    std::string tree = JoinPath(serverRoot, treeName);
    std::string spare = JoinPath(serverRoot, spareName);
    // With no folder there yet, the first move is skipped and the new tree just takes the name.
    bool exists = platform::GetAttributes(target.c_str()).exists;
    if (exists && !platform::MoveReplace(target.c_str(), spare.c_str())) {
        *error = FileFailure("cannot move away", target) +
                 "; is a file in it open? The old version stays served";
        return false;
    }
    if (!platform::MoveReplace(tree.c_str(), target.c_str())) {
        *error = FileFailure("cannot move the new tree to", target);
        if (exists) {
            // The result of putting the old folder back is not checked; `error` already names the
            // failed move.
            platform::MoveReplace(spare.c_str(), target.c_str());
        }
        return false;
    }
    // The identity is read from the version path after the move, so the record describes the
    // folder now served there.
    WriteRecord(RecordPath(serverRoot, version), FolderIdentity(target));
    return true;
}

}  // namespace publish
