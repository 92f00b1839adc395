#include "engine/install_batch.h"

#include "engine/checks/read_through.h"
#include "engine/list/entry_path.h"
#include "platform/codepage.h"
#include "sys/staging_path.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>

namespace {

// A batch's size: its staged files and held folders stay open until it is
// committed. At most these many, and fewer when the process may not open
// as many more: what it can still open, less what the run opens beside the
// batch while it fills (each file's source, the workspace's folders, the
// levels of the next file's path). Each commit waits for every judgement
// and flush of its batch, so fewer, larger batches keep the helpers busy.
constexpr size_t kMaxStagedFiles = 1024;
constexpr size_t kMaxHeldFolders = 256;
constexpr size_t kOpenedBeside = 64;

// How many further staging names a file may try when the ones before are
// another file's in the same batch.
constexpr unsigned kStagingNameTries = 64;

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
    return ReadThrough(source, [&](const char* data, size_t size) {
        digest.Update(data, size);
        return staged.Write(data, size);
    });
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

// Writes `source` into `staging` (a new file with `permissions`, readable
// too when it is to be judged), feeding `digest`; the file stays open in
// `out` for its judgement and the rename: one open of the staging file. The
// batch's commit flushes it with the others.
bool WriteStaging(const Source& source, const platform::Folder& folder, const std::string& staging,
                  uint32_t permissions, bool judged, CItemDigest& digest, platform::File& out) {
    return OpenStaging(folder, staging, permissions, judged, out) &&
           WriteSource(source, out, digest);
}

// Gives the run's file `name` of `from` the name `staging` in `folder`, with
// `permissions` and the source's attributes and time. False when it cannot
// be linked (the caller copies instead) or when the staged file fails;
// `linked` tells which.
bool LinkStaging(const platform::Folder& from, const std::string& name, platform::File& source,
                 const platform::Folder& folder, const std::string& staging, uint32_t permissions,
                 bool* linked, platform::File& staged) {
    // A staging file an interrupted run left (only this name, which is
    // ours) is looked for only once the link was refused.
    *linked =
        platform::kLinksFiles && (from.LinkInto(name, folder, staging) ||
                                  (folder.Look(staging).exists && folder.RemoveFile(staging) &&
                                   from.LinkInto(name, folder, staging)));
    if (!*linked) {
        return false;
    }
    // Kept open for the rename, which then checks that the name still
    // leads to this file.
    uint32_t attributes = 0;
    int64_t written = 0;
    return folder.OpenFile(staging, platform::File::Mode::ReadDenyWrite, &staged) &&
           source.GetDosAttributesAndWriteTime(&attributes, &written) &&
           staged.SetPermissions(permissions) &&
           staged.SetWriteTimeAndDosAttributes(written, attributes);
}

// Judges a linked staged file, read through once from its start: on the
// calling thread or on a helper (which then digests in place).
bool JudgeReadThrough(platform::File& staged, const StagedFileCheck& check,
                      CItemDigest::Digesting digesting) {
    CItemDigest digest(digesting, check.sums);
    bool read =
        check.sums == ItemSums::None || (staged.Seek(0, SEEK_SET) && DigestThrough(staged, digest));
    return read && staged.Seek(0, SEEK_SET) && check(staged, digest);
}

// Renames `staging` over `name` in `folder`: through `staged` while it is
// open (no second open of it; only the file judged is renamed), by name
// otherwise.
bool ReplaceWithStaged(const platform::Folder& folder, platform::File& staged,
                       const std::string& staging, const std::string& name) {
    bool open = staged.IsOpen();
    auto rename = [&] {
        return open ? staged.IsOpen() && folder.RenameOpenFile(staged, staging, name)
                    : folder.Rename(staging, name);
    };
    if (rename()) {
        return true;
    }
    // A read-only target (an earlier update may have made it so) must not
    // block the rename; it is looked at only once the rename was refused.
    platform::FileAttributes old = folder.Look(name);
    bool cleared = old.exists && old.readOnly && !old.link &&
                   folder.SetDosAttributes(name, platform::kAttrNormal);
    if (cleared && rename()) {
        return true;
    }
    if (cleared) {
        folder.SetDosAttributes(name, platform::kAttrReadOnly);
    }
    return false;
}

}  // namespace

CInstallBatch::CInstallBatch(const platform::Folder& root, InstallFolders& folders)
    : m_root(root), m_folders(folders), m_judges(kJudgeThreads) {
    m_staged.reserve(kMaxStagedFiles);
}

CInstallBatch::~CInstallBatch() { Discard(); }

bool CInstallBatch::Stage(platform::File& source, std::string_view relativePath,
                          const StagedFileCheck& check) {
    return StageFrom(&source, std::string_view(), relativePath, check, Judged::Now);
}

bool CInstallBatch::Stage(std::string_view bytes, std::string_view relativePath,
                          const StagedFileCheck& check) {
    return StageFrom(nullptr, bytes, relativePath, check, Judged::Now);
}

bool CInstallBatch::StageLinked(const platform::Folder& from, const std::string& name,
                                platform::File& source, std::string_view relativePath,
                                const StagedFileCheck& check, Judged when) {
    return StageFrom(&source, std::string_view(), relativePath, check, when, &from, &name);
}

bool CInstallBatch::StageFrom(platform::File* file, std::string_view bytes,
                              std::string_view relativePath, const StagedFileCheck& check,
                              Judged when, const platform::Folder* from,
                              const std::string* fromName) {
    std::vector<std::string> levels;
    std::string name;
    if (!m_root.IsOpen() || !SplitEntryPath(std::string(relativePath), &levels, &name)) {
        return false;
    }
    if (m_staged.empty()) {
        // A new batch: as large as the descriptors free now allow.
        size_t free = platform::FreeFileHandles(kMaxStagedFiles + kMaxHeldFolders + kOpenedBeside);
        m_room = free > kOpenedBeside ? free - kOpenedBeside : 0;
    }
    platform::ClearLastFileError();
    m_tooManyOpen = false;
    const platform::Folder* folder = m_folders.Reach(m_root, levels);
    std::string staging = folder ? FreeStagingName(*folder, name) : std::string();
    if (staging.empty()) {
        folder = nullptr;
    }
    Source source;
    source.file = file;
    source.bytes = bytes;
    bool linked = false;
    platform::File open;
    if (folder) {
        uint32_t permissions = PermissionsFor(*folder, name);
        bool staged = from && LinkStaging(*from, *fromName, *file, *folder, staging, permissions,
                                          &linked, open);
        bool aside = staged && check && when == Judged::BeforeCommit;
        if (staged && check && !aside) {
            staged = JudgeReadThrough(open, check, CItemDigest::Digesting::AsideWhenLong);
        }
        if (!staged && !linked) {
            // Not linked (another file system, Windows): copied, and judged
            // by the bytes as they were written.
            CItemDigest digest(CItemDigest::Digesting::AsideWhenLong, check.sums);
            staged = WriteStaging(source, *folder, staging, permissions, static_cast<bool>(check),
                                  digest, open) &&
                     (!check || (open.Seek(0, SEEK_SET) && check(open, digest)));
        }
        if (staged) {
            if (m_staged.size() == m_staged.capacity()) {
                JudgeWaiting();  // a helper reads through its staged file in place
            }
            m_staged.push_back({folder, std::move(staging), std::move(name), linked,
                                std::move(open), nullptr, false});
            if (aside) {
                JudgeAside(m_staged.back(), check);
            }
            return true;
        }
        open.Close();
    }
    m_tooManyOpen = platform::LastErrorIsTooManyOpen();
    if (folder) {
        folder->RemoveFile(staging);
    }
    if (m_staged.empty()) {
        // A folder gone or changed meanwhile is walked afresh next time,
        // once no staged file needs the folders held.
        m_folders.Clear();
    }
    return false;
}

std::string CInstallBatch::FreeStagingName(const platform::Folder& folder,
                                           const std::string& name) const {
    // Named from where the held folder is, as the path form gives it.
    std::string folderPath = folder.Path();
    for (unsigned another = 0; another < kStagingNameTries; ++another) {
        std::string staging = StagingNameFor(folderPath, name, another);
        if (staging.empty() || staging == name) {
            return std::string();
        }
        bool taken = std::any_of(m_staged.begin(), m_staged.end(), [&](const StagedFile& file) {
            return file.folder == &folder && file.staging == staging;
        });
        if (!taken) {
            return staging;
        }
    }
    return std::string();
}

bool CInstallBatch::Full() const {
    size_t held = m_staged.size() + m_folders.Count();
    return m_staged.size() >= kMaxStagedFiles || m_folders.Count() >= kMaxHeldFolders ||
           (!m_staged.empty() && held >= m_room);
}

void CInstallBatch::JudgeAside(StagedFile& file, const StagedFileCheck& check) {
    file.verdict = std::make_unique<bool>(false);
    platform::File& staged = file.file;
    if (m_judges.Add(
            [&staged, check] {
                return JudgeReadThrough(staged, check, CItemDigest::Digesting::InPlace);
            },
            file.verdict.get())) {
        return;
    }
    file.verdict.reset();  // no helper to be had: judged here
    if (!JudgeReadThrough(file.file, check, CItemDigest::Digesting::AsideWhenLong)) {
        Refuse(file);
    }
}

void CInstallBatch::Refuse(StagedFile& file) {
    file.refused = true;
    file.file.Close();
    file.folder->RemoveFile(file.staging);
}

void CInstallBatch::JudgeWaiting() {
    m_judges.Wait();
    for (StagedFile& file : m_staged) {
        if (file.verdict) {
            bool accepted = *file.verdict;
            file.verdict.reset();
            if (!accepted) {
                Refuse(file);  // never renamed: its target stays as it was
            }
        }
    }
}

bool CInstallBatch::Commit(std::vector<bool>* renamed) {
    if (renamed) {
        renamed->assign(m_staged.size(), false);
    }
    if (m_staged.empty()) {
        m_folders.Clear();
        return true;
    }
    // Nothing is made durable or renamed before every file is judged.
    JudgeWaiting();
    bool ok = true;
    // Every staged byte is durable before any file is replaced: the files
    // the run staged, not the whole file system, which would wait for every
    // other program's data too. All are started first, so that their writes
    // go out together; each is then waited for.
    for (StagedFile& file : m_staged) {
        file.file.StartFlush();
    }
    for (StagedFile& file : m_staged) {
        if (!file.refused && !file.file.Flush()) {
            Discard();
            return false;
        }
    }
    bool rootChanged = false;
    for (size_t i = 0; i < m_staged.size(); ++i) {
        StagedFile& file = m_staged[i];
        if (file.refused) {
            ok = false;
            continue;
        }
        bool done = ReplaceWithStaged(*file.folder, file.file, file.staging, file.name);
        file.file.Close();
        // A rename onto another name of the same file keeps both names: a
        // linked file may already stand at its target (a run that stopped
        // after installing it).
        if (!done || file.linked) {
            file.folder->RemoveFile(file.staging);
        }
        ok = ok && done;
        if (renamed) {
            (*renamed)[i] = done;
        }
        rootChanged = rootChanged || file.folder == &m_root;
    }
    m_staged.clear();
    // The renames, and the folders made for them, are durable before the
    // caller records anything: every held folder is flushed (its entries,
    // the new folders' in their parents), and the root when it changed.
    std::vector<const platform::Folder*> changed = m_folders.Held();
    if (rootChanged || !changed.empty()) {
        changed.push_back(&m_root);
    }
    for (const platform::Folder* folder : changed) {
        ok = folder->Flush() && ok;
    }
    m_folders.Clear();
    return ok;
}

void CInstallBatch::Discard() {
    JudgeWaiting();  // no helper reads a file closed under it
    for (StagedFile& file : m_staged) {
        if (!file.refused) {
            file.file.Close();
            file.folder->RemoveFile(file.staging);
        }
    }
    m_staged.clear();
    m_folders.Clear();
}
