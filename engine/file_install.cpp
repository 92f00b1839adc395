#include "engine/file_install.h"

#include "platform/codepage.h"
#include "platform/fs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr size_t kCopyBlock = 1024 * 1024;

// POSIX permission bits: a new file is everyone's to read and the owner's to
// write; one that replaces a file keeps its bits, but nothing this program
// puts into the installation is ever writable by group or others.
constexpr uint32_t kNewFilePermissions = 0644;
constexpr uint32_t kGroupAndOthersWrite = 022;

// Where a file's bytes come from: an open file, read to its end, or bytes
// held in memory.
struct Source {
    platform::File* file = nullptr;
    std::string_view bytes;
};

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

// Writes the source's bytes into `staged`; a source file's read-only
// attribute and last-write time go with them, bytes are a writable file.
bool WriteSource(const Source& source, platform::File& staged, CItemDigest& digest) {
    if (!source.file) {
        if (!source.bytes.empty() && !staged.Write(source.bytes.data(), source.bytes.size())) {
            return false;
        }
        digest.Update(source.bytes.data(), source.bytes.size());
        // POSIX: the bits taken from a read-only target get the owner's write back.
        return staged.SetDosAttributes(platform::kAttrNormal);
    }
    uint32_t attributes = 0;
    int64_t written = 0;
    return CopyInto(*source.file, staged, digest) &&
           source.file->GetDosAttributesAndWriteTime(&attributes, &written) &&
           staged.SetWriteTimeAndDosAttributes(written, attributes);
}

// The permission bits of the file that is to replace `name`.
uint32_t PermissionsFor(const platform::Folder& folder, const std::string& name) {
    uint32_t kept = 0;
    return folder.FilePermissions(name, &kept) ? kept & ~kGroupAndOthersWrite : kNewFilePermissions;
}

// The staging file, made new (readable too when `readBack`, for its check).
// One an interrupted run left behind (only this name, which is ours) is
// looked for only once the name is found taken, so that the usual new file
// costs one call.
bool OpenStaging(const platform::Folder& folder, const std::string& staging, uint32_t permissions,
                 bool readBack, platform::File& out) {
    const platform::File::Mode mode =
        readBack ? platform::File::Mode::CreateNewReadBack : platform::File::Mode::CreateNew;
    return folder.OpenFile(staging, mode, permissions, &out) ||
           (folder.RemoveFile(staging) && folder.OpenFile(staging, mode, permissions, &out));
}

// Stages `source` as `staging` in `folder`, judges it through the same open
// file and renames that file over `name` there: one open of the staging file.
bool ReplaceThrough(const Source& source, const platform::Folder& folder, const std::string& name,
                    const std::string& staging, const StagedFileCheck& check) {
    platform::File staged;
    if (!OpenStaging(folder, staging, PermissionsFor(folder, name), static_cast<bool>(check),
                     staged)) {
        folder.RemoveFile(staging);
        return false;
    }
    CItemDigest digest;
    bool ok = WriteSource(source, staged, digest) &&
              (!check || (staged.Seek(0, SEEK_SET) && check(staged, digest)));
    if (ok && folder.RenameOpenFile(staged, staging, name)) {
        return true;
    }
    // A read-only target (an earlier update may have made it so) must not
    // block the rename; it is looked at only once the rename was refused.
    bool cleared = false;
    if (ok && staged.IsOpen()) {
        platform::FileAttributes old = folder.Look(name);
        cleared = old.exists && old.readOnly && !old.link &&
                  folder.SetDosAttributes(name, platform::kAttrNormal);
        if (cleared && folder.RenameOpenFile(staged, staging, name)) {
            return true;
        }
    }
    if (cleared) {
        folder.SetDosAttributes(name, platform::kAttrReadOnly);
    }
    staged.Close();
    folder.RemoveFile(staging);
    return false;
}

bool InstallInto(const Source& source, const platform::Folder& root, std::string_view relativePath,
                 const StagedFileCheck& check, InstallFolders* folders) {
    std::vector<std::string> levels;
    std::string name;
    if (!root.IsOpen() || !SplitItemPath(relativePath, &levels, &name)) {
        return false;
    }
    // The staging name of the target's whole path, as the path form gives it.
    std::string target = root.Path();
    for (const std::string& level : levels) {
        target += "\\" + level;
    }
    target += "\\" + name;
    std::string stagingPath = StagingPathFor(target);
    size_t cut = platform::FindLastChar(stagingPath, '\\');
    std::string staging = cut == std::string::npos ? std::string() : stagingPath.substr(cut + 1);
    if (staging.empty() || staging == name) {
        return false;
    }

    InstallFolders own;
    InstallFolders& chain = folders ? *folders : own;
    const platform::Folder* folder = chain.Reach(root, levels);
    if (!folder) {
        return false;
    }
    if (ReplaceThrough(source, *folder, name, staging, check)) {
        return true;
    }
    // A folder gone or changed meanwhile is walked afresh next time.
    chain.Clear();
    return false;
}

}  // namespace

bool InstallFile(platform::File& source, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check,
                 InstallFolders* folders) {
    Source from;
    from.file = &source;
    return InstallInto(from, root, relativePath, check, folders);
}

bool InstallFile(std::string_view bytes, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check,
                 InstallFolders* folders) {
    Source from;
    from.bytes = bytes;
    return InstallInto(from, root, relativePath, check, folders);
}

bool DeleteDirectory(const std::string& path) {
    // As RemoveDirectoryA: a folder that is not there was not removed.
    return platform::GetAttributes(path.c_str()).exists && platform::RemoveTree(path.c_str());
}
