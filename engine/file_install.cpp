#include "engine/file_install.h"

#include "platform/codepage.h"
#include "platform/fs.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kCopyBlock = 1024 * 1024;

// POSIX permission bits: a new file is everyone's to read and the owner's to
// write; one that replaces a file keeps its bits, but nothing this program
// puts into the installation is ever writable by group or others.
constexpr uint32_t kNewFilePermissions = 0644;
constexpr uint32_t kGroupAndOthersWrite = 022;

// Copies `source` into the new file `staged`, feeding the bytes to `digest`.
bool CopyInto(platform::File& source, platform::File& staged, CItemDigest& digest) {
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (;;) {
        long got = source.Read(block.get(), kCopyBlock);
        if (got == 0) {
            return true;
        }
        if (got < 0 || !staged.Write(block.get(), static_cast<size_t>(got))) {
            return false;
        }
        digest.Update(block.get(), static_cast<size_t>(got));
    }
}

// The permission bits of the file that is to replace `target`.
uint32_t PermissionsFor(const std::string& target) {
    uint32_t kept = 0;
    return platform::GetFilePermissions(target.c_str(), &kept) ? kept & ~kGroupAndOthersWrite
                                                               : kNewFilePermissions;
}

// The staging file, made new. One an interrupted run left behind (only this
// name, which is ours) is looked for only once the name is found taken, so
// that the usual new file costs one call.
bool OpenStaging(const std::string& staging, uint32_t permissions, platform::File& out) {
    const platform::File::Mode mode = platform::File::Mode::CreateNew;
    return out.Open(staging.c_str(), mode, permissions) ||
           (RemoveFileForced(staging) && out.Open(staging.c_str(), mode, permissions));
}

// Writes `source` into `staging` (a new file with `permissions`), checked,
// with the source's attributes and last-write time.
bool Stage(const std::string& source, const std::string& staging, uint32_t permissions,
           const StagedCheck& check) {
    platform::File in;
    platform::File out;
    if (!in.Open(source.c_str(), platform::File::Mode::ReadDenyWrite) ||
        !OpenStaging(staging, permissions, out)) {
        return false;
    }
    CItemDigest digest;
    uint32_t attributes = 0;
    int64_t written = 0;
    bool ok = CopyInto(in, out, digest) && in.GetDosAttributesAndWriteTime(&attributes, &written) &&
              out.SetWriteTimeAndDosAttributes(written, attributes);
    ok = out.Close() && ok;
    return ok && (!check || check(staging, digest));
}

}  // namespace

bool RemoveFileForced(const std::string& path) {
    platform::FileAttributes attrs = platform::GetAttributes(path.c_str());
    if (!attrs.exists) {
        return true;
    }
    if (attrs.readOnly) {
        platform::SetDosAttributes(path.c_str(), platform::kAttrNormal);
    }
    return platform::RemoveFile(path.c_str()) || !platform::GetAttributes(path.c_str()).exists;
}

bool InstallFile(const std::string& source, const std::string& target, const StagedCheck& check,
                 platform::CheckedFolders* folders) {
    std::string local = platform::ReplaceChar(target, '/', '\\');
    std::string staging = StagingPathFor(local);
    if (staging.empty() || staging == local) {
        return false;
    }
    platform::CreateParentFolders(local, folders);
    if (!Stage(source, staging, PermissionsFor(local), check)) {
        RemoveFileForced(staging);
        return false;
    }
    if (platform::MoveReplace(staging.c_str(), local.c_str())) {
        return true;
    }
    // A read-only target (an earlier update may have made it so) must not
    // block the rename; it is looked at only once the rename was refused.
    platform::FileAttributes old = platform::GetAttributes(local.c_str());
    bool cleared = old.exists && old.readOnly &&
                   platform::SetDosAttributes(local.c_str(), platform::kAttrNormal);
    if (cleared && platform::MoveReplace(staging.c_str(), local.c_str())) {
        return true;
    }
    if (cleared) {
        platform::SetDosAttributes(local.c_str(), platform::kAttrReadOnly);
    }
    RemoveFileForced(staging);
    return false;
}

bool DeleteDirectory(const std::string& path) {
    // As RemoveDirectoryA: a folder that is not there was not removed.
    return platform::GetAttributes(path.c_str()).exists && platform::RemoveTree(path.c_str());
}
