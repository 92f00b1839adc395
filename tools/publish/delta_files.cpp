/*
 * Builds the binary deltas that a version tree offers for each file, one per earlier release that
 * holds a file at the same list path. ReadDeltaBases must run first: it indexes each earlier
 * release by list path, in the order given. WriteFileDeltas then walks those indexes for one file.
 * It writes each delta worth keeping beside the archive and appends its offer to the file's list
 * entry. FitListLine runs afterwards and trims those offers from the end until the entry's line
 * fits.
 */
#include "tools/publish/delta_files.h"

#include "engine/list/code_list.h"
#include "engine/checks/md5.h"
#include "engine/list/server_layout.h"
#include "engine/checks/sha256.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "tools/publish/archive_writer.h"
#include "tools/publish/delta_maker.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"

#include <new>

namespace publish {

namespace {

std::string Md5Upper(const std::vector<uint8_t>& bytes) {
    CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    return platform::UpperLatin(DigestToHex(md5.Final()));
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    platform::File out;
    if (!out.Open(path.c_str(), platform::File::Mode::CreateNew) ||
        !out.Write(bytes.data(), bytes.size()) || !out.Close()) {
        *error = "cannot write " + Printable(path) + " (error " +
                 std::to_string(platform::LastFileError()) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool ReadDeltaBases(const std::vector<std::string>& oldReleases, NameBytes names, DeltaBases* bases,
                    std::string* error) {
    // Releases are pushed in the order of `oldReleases`, so each map's index matches its folder's
    // position there and sets which base is tried first.
    bases->releases.clear();
    for (const auto& dir : oldReleases) {
        std::vector<ReleaseFile> files;
        if (!WalkRelease(dir, &files, error, names)) {
            *error = "the earlier release " + Printable(dir) + ": " + *error;
            return false;
        }
        std::map<std::string, std::string> byPath;
        for (auto& file : files) {
            // emplace keeps the first file when two share a list path.
            byPath.emplace(file.listPath, file.sourcePath);
        }
        bases->releases.push_back(std::move(byPath));
    }
    return true;
}

bool WriteFileDeltas(const DeltaBases& bases, const ReleaseFile& file, const DeltaTarget& target,
                     ListEntry* entry, std::string* error) {
    if (!DeltaNameFits(target.version, file.listPath)) {
        return true;  // where the archive's name just fits, a delta's does not
    }
    // The new file is read lazily, at most once, and only when some base survives the checks
    // below. An empty file (size 0) is never read and is diffed as an empty buffer.
    std::vector<uint8_t> fresh;
    try {
        for (const auto& release : bases.releases) {
            auto found = release.find(file.listPath);
            if (found == release.end()) {
                continue;
            }
            std::vector<uint8_t> base;
            if (!ReadWholeFile(found->second, kMaxFileSize, &base, error)) {
                return false;
            }
            std::string baseMd5 = Md5Upper(base);
            std::string deltaPath = layout::DeltaPath(file.listPath, baseMd5);
            // A base is skipped when it equals the new file, or when its delta name matches a tree
            // folder (compared upper-cased) or an earlier offer's name.
            bool taken = baseMd5 == entry->md5 ||
                         target.takenUpper.count(platform::UpperLatin(deltaPath)) > 0;
            for (const auto& offer : entry->deltas) {
                // Two bases whose MD5s share their first digits share a name: one is kept.
                taken = taken || layout::DeltaPath(file.listPath, offer.baseMd5) == deltaPath;
            }
            if (taken) {
                continue;
            }
            if (fresh.empty() && entry->size > 0 &&
                !ReadWholeFile(file.sourcePath, kMaxFileSize, &fresh, error)) {
                return false;
            }
            std::vector<uint8_t> delta =
                MakeDelta(base.data(), base.size(), fresh.data(), fresh.size(), &target.stamp);
            // An empty delta is one the applier would refuse. A delta not smaller than the archive
            // gains nothing, so it is dropped.
            if (delta.empty() || delta.size() >= target.archiveSize) {
                continue;
            }
            if (!WriteBytes(PathBelow(target.treeDir, deltaPath), delta, error)) {
                return false;
            }
            DeltaOffer offer;
            offer.baseMd5 = baseMd5;
            offer.size = delta.size();
            CSha256 sha;
            sha.Update(delta.data(), delta.size());
            offer.sha256 = sha.Final();
            // Offers are appended in release order, so FitListLine drops those of later releases
            // first.
            entry->deltas.push_back(std::move(offer));
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory making the deltas of " + Printable(file.sourcePath);
        return false;
    }
    return true;
}

void FitListLine(ListEntry* entry, const std::string& treeDir) {
    // This can end with no offers left even when the line is still too long.
    while (!entry->deltas.empty() && FormatListLine(*entry).size() - 2 > kListLineLimit) {
        std::string deltaPath = layout::DeltaPath(entry->path, entry->deltas.back().baseMd5);
        platform::RemoveFile(PathBelow(treeDir, deltaPath).c_str());
        entry->deltas.pop_back();
    }
}

}  // namespace publish
