// Files put into the installation together, in the order that keeps each of
// them the old file or the new one whatever stops the machine: every file is
// staged beside its target and judged there; then the staged data is made
// durable (each staged file flushed: its writes all started first, then
// waited for); then each staged file is renamed over its target; then the
// folders held for them are flushed, so the renames are durable too. Only
// then does Commit return, and only then may a record of the files be made.
#pragma once

#include "engine/install_folders.h"
#include "engine/judge_pool.h"
#include "engine/list/item_digest.h"
#include "platform/folder.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Judges a staged file before it replaces its target: `staged` is the staged
// file opened again for reading, from its start, through the folder it lies
// in; `copied` has seen exactly the bytes written into it, and made the
// digests `sums` names (none: the judgement reads the file itself).
struct StagedFileCheck {
    using Judgement = std::function<bool(platform::File& staged, CItemDigest& copied)>;

    StagedFileCheck() = default;
    // Any judgement is a check that wants both digests made.
    template <typename Judge, typename = std::enable_if_t<std::is_invocable_r_v<
                                  bool, Judge&, platform::File&, CItemDigest&>>>
    StagedFileCheck(Judge judge, ItemSums made = ItemSums::Both)
        : judgement(std::move(judge)), sums(made) {}

    explicit operator bool() const { return static_cast<bool>(judgement); }
    bool operator()(platform::File& staged, CItemDigest& copied) const {
        return judgement(staged, copied);
    }

    Judgement judgement;
    ItemSums sums = ItemSums::Both;
};

class CInstallBatch {
public:
    // Files go below `root`; their folders are held in `folders` (walked as
    // InstallFolders::Reach walks them) until the batch is committed.
    CInstallBatch(const platform::Folder& root, InstallFolders& folders);
    // Removes every staged file not committed: its target stays as it was.
    ~CInstallBatch();
    CInstallBatch(const CInstallBatch&) = delete;
    CInstallBatch& operator=(const CInstallBatch&) = delete;

    // Stages the file `relativePath` ("\program\a.dll"; SplitEntryPath) with
    // the bytes read from `source` to its end, judged by `check` when given.
    // False, with no staging file left, when any step fails or `check`
    // refuses; the target is untouched either way until Commit.
    bool Stage(platform::File& source, std::string_view relativePath,
               const StagedFileCheck& check = StagedFileCheck());
    // The same with bytes held in memory (a list): a new file of normal
    // attributes, written now.
    bool Stage(std::string_view bytes, std::string_view relativePath,
               const StagedFileCheck& check = StagedFileCheck());

    // The same for the file `name` of the run's own folder `from`, open as
    // `source`: where both lie on one file system (POSIX) the file is given
    // the staging name as a second name instead of being copied, and read
    // through once for `check`; elsewhere its bytes are copied as above.
    //
    // Judged::BeforeCommit lets a linked file be judged on a helper thread
    // while the next files are staged; the commit waits for it. A file
    // refused then is removed, never renamed, and Commit tells it, false
    // and through `renamed`.
    enum class Judged { Now, BeforeCommit };
    bool StageLinked(const platform::Folder& from, const std::string& name, platform::File& source,
                     std::string_view relativePath, const StagedFileCheck& check,
                     Judged when = Judged::Now);

    // True when the batch holds as many files or folders as one should (no
    // more than the process can still open, with room for what the run
    // opens beside it): commit it before staging more.
    bool Full() const;
    // True when the last Stage failed because the process could open no
    // more files: committing the batch lets go of some.
    bool TooManyOpen() const { return m_tooManyOpen; }
    bool Empty() const { return m_staged.empty(); }

    // Makes the judgements that waited (a refused file is removed, never
    // renamed), then makes the staged files durable, renames each over its
    // target and makes the renames durable. `renamed` (may be null) gets,
    // for each file in the order staged, whether it replaced its target.
    // True when every one did and everything was flushed. The batch is
    // empty afterwards, and its folders let go.
    bool Commit(std::vector<bool>* renamed = nullptr);

private:
    struct StagedFile {
        const platform::Folder* folder;
        std::string staging;
        std::string name;
        bool linked;          // a second name of the run's own file: the rename may keep it
        platform::File file;  // the staged file, open until its rename
        // The outcome of a judgement queued for a helper thread, which reads
        // `file` until the pool has been waited for.
        std::unique_ptr<bool> verdict;
        bool refused = false;  // judged and refused: removed, never renamed
    };
    // The helper threads that judge staged files.
    static constexpr size_t kJudgeThreads = 2;
    // From `file` to its end, or (null) from `bytes`; or, with `from`, as
    // StageLinked.
    bool StageFrom(platform::File* file, std::string_view bytes, std::string_view relativePath,
                   const StagedFileCheck& check, Judged when,
                   const platform::Folder* from = nullptr, const std::string* fromName = nullptr);
    // Queues the judgement of `file` for a helper thread (judged here when
    // none can be had).
    void JudgeAside(StagedFile& file, const StagedFileCheck& check);
    // Removes a refused staged file.
    void Refuse(StagedFile& file);
    // Waits for the judgements queued and removes the files refused.
    void JudgeWaiting();
    void Discard();
    // The staging name of `name` in the held `folder` that no other file of
    // the batch stages under: names of one folder may share a hash. Empty
    // when none is left.
    std::string FreeStagingName(const platform::Folder& folder, const std::string& name) const;

    const platform::Folder& m_root;
    InstallFolders& m_folders;
    std::vector<StagedFile> m_staged;
    size_t m_room = kUnbounded;  // files and folders the batch may hold open
    bool m_tooManyOpen = false;
    CJudgePool m_judges;  // last: its threads end before the files they read go
    static constexpr size_t kUnbounded = static_cast<size_t>(-1);
};
