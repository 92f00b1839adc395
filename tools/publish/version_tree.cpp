/*
 * Builds one version tree on disk from the walked release files. For each file in order,
 * BuildVersionTree reads its DOS time and attributes, creates any missing parent folders and
 * writes the file's archive. When delta bases exist, it also writes deltas for the file and adds
 * them to that file's list line. After every file it writes the update list and then an archive of
 * the list stamped with the latest file time. The first failure stops the build with a message in
 * `error`, and the counts reach `stats` only when the build succeeds.
 */
#include "tools/publish/version_tree.h"

#include "engine/list/server_layout.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "tools/publish/archive_writer.h"
#include "tools/publish/delta_maker.h"
#include "tools/publish/list_writer.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"
#include "tools/publish/system_error.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace publish {

namespace {

// Makes every folder of `listPath` below `treeDir` that `made` does not hold yet.
bool MakeFolders(const std::string& treeDir, const std::string& listPath,
                 std::set<std::string>* made, std::string* error) {
    size_t at = 0;
    // The search starts after position 0 to skip the leading separator; each later separator ends
    // one folder. Example: "\a\b\c.dll" gives "\a" and then "\a\b", and the last part, the file
    // name, is not made.
    while ((at = platform::FindChar(listPath, '\\', at + 1)) != std::string::npos) {
        std::string folder = listPath.substr(0, at);
        // A folder already made for an earlier file is skipped, so each folder is created once.
        if (!made->insert(folder).second) {
            continue;
        }
        std::string path = PathBelow(treeDir, folder);
        if (!platform::CreateDir(path.c_str())) {
            *error = FileFailure("cannot create the folder", path);
            return false;
        }
    }
    return true;
}

std::string BaseName(const std::string& listPath) {
    // Example: "\a\b.dll" gives "b.dll", the name stored inside the archive.
    return listPath.substr(platform::FindLastChar(listPath, '\\') + 1);
}

// Every folder the tree will hold, upper-cased: no delta may take such a name.
std::set<std::string> FolderNamesUpper(const std::vector<ReleaseFile>& files) {
    std::set<std::string> names;
    for (const auto& file : files) {
        size_t at = 0;
        // Uses the same prefix loop as MakeFolders, so each ancestor folder of every file is
        // included, upper-cased for comparison without letter case.
        while ((at = platform::FindChar(file.listPath, '\\', at + 1)) != std::string::npos) {
            names.insert(platform::UpperLatin(file.listPath.substr(0, at)));
        }
    }
    return names;
}

uint64_t FileSize(const std::string& path) {
    platform::File file;
    int64_t size = 0;
    if (!file.Open(path.c_str(), platform::File::Mode::ReadDenyWrite) ||
        !file.Seek(0, SEEK_END, &size)) {
        // Gives 0 when the file cannot be opened or sought, so that file then adds nothing to the
        // byte counts.
        return 0;
    }
    return static_cast<uint64_t>(size);
}

}  // namespace

bool ReadEntryTime(const std::string& sourcePath, uint32_t* dosTime, std::string* error) {
    *dosTime = platform::GetFileDosTime(sourcePath.c_str());
    // GetFileDosTime gives 0 when it fails, and 0 is also taken to mean the time does not fit a
    // DOS time; the message names 1980 to 2107.
    if (*dosTime == 0) {
        *error =
            "cannot read the time of " + Printable(sourcePath) + " as a DOS time (1980 to 2107)";
        return false;
    }
    return true;
}

bool ReadEntryStamp(const std::string& sourcePath, ArchiveEntry* entry, std::string* error) {
    if (!ReadEntryTime(sourcePath, &entry->dosTime, error)) {
        return false;
    }
    platform::FileAttributes attrs = platform::GetAttributes(sourcePath.c_str());
    // Only the read-only flag is carried over; every other file gets kEntryArchive.
    entry->attributes = attrs.readOnly ? kEntryReadOnly : kEntryArchive;
    return true;
}

bool BuildVersionTree(const std::vector<ReleaseFile>& files, const std::string& treeDir,
                      std::string* error, const DeltaBases* bases, const std::string& version,
                      TreeStats* stats) {
    TreeStats counted;
    // Deltas need bases with at least one earlier release; otherwise `target` stays empty and is
    // never used.
    bool withDeltas = bases && !bases->releases.empty();
    DeltaTarget target;
    if (withDeltas) {
        target.treeDir = treeDir;
        target.version = version;
        target.takenUpper = FolderNamesUpper(files);
    }
    std::vector<ListEntry> lines;
    lines.reserve(files.size());
    std::set<std::string> folders;
    // Starts at kEarliestDosTime, so a release with no files still gives the list archive a valid
    // DOS time.
    uint32_t latest = kEarliestDosTime;
    for (const auto& file : files) {
        ArchiveEntry entry;
        entry.name = BaseName(file.listPath);
        if (!ReadEntryStamp(file.sourcePath, &entry, error) ||
            !MakeFolders(treeDir, file.listPath, &folders, error)) {
            return false;
        }
        StoredFile stored;
        std::string archive = PathBelow(treeDir, file.listPath) + layout::kArchiveSuffix;
        if (!WriteFileArchive(archive, file.sourcePath, entry, &stored, error)) {
            return false;
        }
        // The line is added before the deltas, and WriteFileDeltas then fills in this same line
        // through lines.back().
        lines.push_back({file.listPath, stored.md5, stored.size, stored.sha256});
        uint64_t archiveSize = FileSize(archive);
        counted.archiveBytes += archiveSize;
        if (withDeltas) {
            target.archiveSize = archiveSize;
            target.stamp = StampOf(entry);
            if (!WriteFileDeltas(*bases, file, target, &lines.back(), error)) {
                return false;
            }
            FitListLine(&lines.back(), treeDir);
            for (const auto& offer : lines.back().deltas) {
                ++counted.deltaCount;
                counted.deltaBytes += offer.size;
                // Each delta adds the full archive size. Example: two deltas for a 1000-byte
                // archive add 2000 replaced bytes, one comparison per delta offered.
                counted.replacedArchiveBytes += archiveSize;
            }
        }
        latest = std::max(latest, entry.dosTime);
    }
    std::string list = JoinPath(treeDir, layout::kListName);
    // The list is written only after every file, because it needs each file's digests and deltas.
    if (!WriteCodeList(list, lines, error)) {
        return false;
    }
    ArchiveEntry listEntry;
    listEntry.name = layout::kListName;
    listEntry.dosTime = latest;
    listEntry.attributes = kEntryArchive;
    StoredFile stored;
    if (!WriteFileArchive(list + layout::kArchiveSuffix, list, listEntry, &stored, error)) {
        return false;
    }
    if (stats) {
        *stats = counted;
    }
    return true;
}

}  // namespace publish
