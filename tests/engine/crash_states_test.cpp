// What a power cut during an update can leave of the installation. A whole
// signed update from release 1 to release 2 runs in-process while every
// change below the installation is recorded through platform::FsJournal.
// From the record, every state the disk could hold after the machine stops
// at any point is rebuilt on a model of the installation, judged, written
// out as an installation and updated once more, which must give release 2.
//
// What the model lets a crash lose: an operation not yet made durable, each
// one independently of the others. A file's writes are durable once the file
// was flushed after them; a name made, renamed or removed once its folder
// (for a rename both folders) was flushed after it. A lost write leaves the bytes as they were
// before it; a lost rename or removal leaves the names as they were.
#include "engine/checks/minisign.h"
#include "engine/list/server_layout.h"
#include "engine/update_worker.h"
#include "net/http_downloader.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/fs_journal.h"
#include "tools/publish/archive_writer.h"
#include "tools/publish/list_writer.h"
#include "tools/publish/secret_key.h"
#include "support/recording_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// 2024-01-01 00:00 as DOS date << 16 | time.
constexpr uint32_t kDosTime = ((2024 - 1980) << 9 | 1 << 5 | 1) << 16;
constexpr char kVersion[] = "V";
// Every choice of lost and kept operations is tried while at most this many
// are open at once (4,096 choices); beyond, a bounded family (ChoicesFor).
constexpr size_t kMaxEnumerated = 12;
// Failing states told in full; the rest are counted.
constexpr size_t kMaxToldFailures = 8;

// Paths below the installation, "\" between levels ("program\a.dll").
using Files = std::map<std::string, std::string>;

// One release as the server hands it out, and what it is made of.
struct Release {
    Files files;
    std::string list;                           // codelist.txt
    std::string signature;                      // of the list's archive
    std::map<std::string, std::string> served;  // server path -> body
};

// Serves one release from memory.
class ReleaseServer : public CHttpDownloader {
public:
    explicit ReleaseServer(const Release& release) : m_release(release) {}
    bool Init(const char*, int, platform::NotifyTarget) override { return true; }
    void PlanDownloads(const std::vector<std::pair<std::string, std::string>>&) override {}
    bool DownloadTo(IBodySink& sink, const char* serverPath, ResumePoint*) override {
        auto found = m_release.served.find(serverPath);
        return found != m_release.served.end() && sink.Open(BodyStart()) &&
               sink.Write(found->second.data(), found->second.size()) && sink.Close();
    }

private:
    const Release& m_release;
};

// The installation on the disk or in a state: folders, and files with their bytes.
struct Entry {
    bool folder = false;
    std::string bytes;
    bool operator==(const Entry& other) const {
        return folder == other.folder && bytes == other.bytes;
    }
    bool operator<(const Entry& other) const {
        return std::tie(folder, bytes) < std::tie(other.folder, other.bytes);
    }
};
using Tree = std::map<std::string, Entry>;

void ReadTree(const std::string& folder, const std::string& below, Tree* tree) {
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDir(folder.c_str(), &entries)) << folder;
    for (const platform::DirEntry& entry : entries) {
        std::string path = below.empty() ? entry.name : below + "\\" + entry.name;
        ASSERT_FALSE(entry.link) << path;
        if (entry.directory) {
            (*tree)[path] = {true, ""};
            ReadTree(folder + "\\" + entry.name, path, tree);
        } else {
            (*tree)[path] = {false, ReadFileBytes(folder + "\\" + entry.name)};
        }
    }
}

Tree TreeAt(const std::string& folder) {
    Tree tree;
    ReadTree(folder, "", &tree);
    return tree;
}

// Makes `folder` hold `tree`; a folder comes before what lies in it.
bool WriteTree(const std::string& folder, const Tree& tree) {
    bool ok = platform::CreateDir(folder.c_str());
    for (const auto& [path, entry] : tree) {
        std::string at = folder + "\\" + path;
        ok = (entry.folder ? platform::CreateDir(at.c_str()) : WriteFileBytes(at, entry.bytes)) &&
             ok;
    }
    return ok;
}

std::string Shown(const std::string* bytes) {
    if (!bytes) {
        return "missing";
    }
    if (bytes->empty()) {
        return "empty";
    }
    std::string head = bytes->substr(0, 40);
    std::replace_if(
        head.begin(), head.end(), [](char c) { return c < ' '; }, '.');
    return std::to_string(bytes->size()) + " bytes \"" + head + "\"";
}

// --- The record ---------------------------------------------------------

struct Op {
    enum Kind { Create, Write, Empty, FileFlush, Rename, Remove, MakeFolder, FolderFlush };
    explicit Op(Kind what) : kind(what) {}

    Kind kind;
    std::string folder;  // below the installation; "" for its own folder
    std::string name;    // Write, FileFlush: the path the file was made at
    std::string target;  // Rename: the folder and name it goes to
    std::string to;
    size_t file = 0;  // Create, Write, FileFlush
    int64_t offset = 0;
    std::string bytes;

    std::string Path() const { return folder.empty() ? name : folder + "\\" + name; }
    std::string TargetPath() const { return target.empty() ? to : target + "\\" + to; }
    bool ChangesTheDisk() const { return kind != FileFlush && kind != FolderFlush; }
    std::string Describe() const {
        switch (kind) {
            case Create: return "create " + Path();
            case Write:
                return "write " + std::to_string(bytes.size()) + " bytes at " +
                       std::to_string(offset) + " to " + name;
            case Empty: return "empty " + name;
            case FileFlush: return "flush file " + name;
            case Rename: return "rename " + Path() + " -> " + TargetPath();
            case Remove: return "remove " + Path();
            case MakeFolder: return "make folder " + Path();
            case FolderFlush: return "flush folder \\" + folder;
        }
        return "?";
    }
};

// Records what is done below `root` (native form). Files are numbered from
// `firstFile` on in the order they are made.
class Recorder : public platform::FsJournal {
public:
    Recorder(std::string root, size_t firstFile) : m_root(std::move(root)), m_next(firstFile) {}

    void FileCreated(std::string_view folder, std::string_view name, intptr_t handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(handle);
        Op op(Op::Create);
        if (Below(folder, &op.folder)) {
            op.name = name;
            op.file = m_next++;
            m_open[handle] = {op.file, op.Path()};
            m_made[op.Path()] = op.file;
            m_ops.push_back(std::move(op));
        }
    }
    // A file made earlier (a linked one) opened again: its flushes count.
    void FileOpened(std::string_view folder, std::string_view name, intptr_t handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(handle);
        std::string below;
        if (!Below(folder, &below)) {
            return;
        }
        std::string path = below.empty() ? std::string(name) : below + "\\" + std::string(name);
        auto found = m_made.find(path);
        if (found != m_made.end()) {
            m_open[handle] = {found->second, path};
        }
    }
    void FileWritten(intptr_t handle, int64_t offset, const void* data, size_t size) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Op* op = DoneToOpenFile(Op::Write, handle)) {
            op->offset = offset;
            op->bytes.assign(static_cast<const char*>(data), size);
        }
    }
    void FileEmptied(intptr_t handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        DoneToOpenFile(Op::Empty, handle);
    }
    void FileFlushed(intptr_t handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        DoneToOpenFile(Op::FileFlush, handle);
    }
    void FileClosed(intptr_t handle) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(handle);
    }
    void Renamed(std::string_view folder, std::string_view from, std::string_view target,
                 std::string_view to) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Op op(Op::Rename);
        bool fromBelow = Below(folder, &op.folder);
        if (fromBelow != Below(target, &op.target)) {
            m_crossings.push_back(std::string(folder) + "/" + std::string(from) + " -> " +
                                  std::string(target) + "/" + std::string(to));
        } else if (fromBelow) {
            op.name = from;
            op.to = to;
            m_ops.push_back(std::move(op));
        }
    }
    // A file of the run's own folder linked into the installation: a new
    // file there, with the bytes the run wrote outside it, which are
    // durable only once the file is flushed after this (through a handle
    // that opens it by this name).
    void Linked(std::string_view, std::string_view, std::string_view target,
                std::string_view to) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Op create(Op::Create);
        if (!Below(target, &create.folder)) {
            return;
        }
        create.name = to;
        create.file = m_next++;
        Op write(Op::Write);
        write.file = create.file;
        write.name = create.Path();
        write.bytes = ReadFileBytes(std::string(target) + "/" + std::string(to));
        m_made[create.Path()] = create.file;
        m_ops.push_back(std::move(create));
        if (!write.bytes.empty()) {
            m_ops.push_back(std::move(write));
        }
    }
    void FileRemoved(std::string_view folder, std::string_view name) override {
        Named(Op::Remove, folder, name);
    }
    void FolderMade(std::string_view folder, std::string_view name) override {
        Named(Op::MakeFolder, folder, name);
    }
    void FolderFlushed(std::string_view folder) override { Named(Op::FolderFlush, folder, ""); }

    std::vector<Op> ops() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ops;
    }
    // Renames into or out of the installation: the model cannot follow them.
    std::vector<std::string> crossings() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_crossings;
    }

private:
    // Records `kind` done through `handle` when it is a file of the root's:
    // the operation recorded, or null. The mutex is held.
    Op* DoneToOpenFile(Op::Kind kind, intptr_t handle) {
        auto found = m_open.find(handle);
        if (found == m_open.end()) {
            return nullptr;
        }
        Op op(kind);
        op.file = found->second.first;
        op.name = found->second.second;
        m_ops.push_back(std::move(op));
        return &m_ops.back();
    }
    // True for `folder` at or below the root; `below` gets its levels.
    bool Below(std::string_view folder, std::string* below) const {
        if (folder == m_root) {
            below->clear();
            return true;
        }
        if (folder.size() <= m_root.size() || folder.compare(0, m_root.size(), m_root) != 0 ||
            folder[m_root.size()] != '/') {
            return false;
        }
        *below = platform::ReplaceChar(folder.substr(m_root.size() + 1), '/', '\\');
        return true;
    }
    void Named(Op::Kind kind, std::string_view folder, std::string_view name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Op op(kind);
        if (Below(folder, &op.folder)) {
            op.name = name;
            m_ops.push_back(std::move(op));
        }
    }

    const std::string m_root;
    mutable std::mutex m_mutex;
    size_t m_next;
    std::map<intptr_t, std::pair<size_t, std::string>> m_open;  // handle -> file, path
    std::map<std::string, size_t> m_made;                       // path made at -> file
    std::vector<Op> m_ops;
    std::vector<std::string> m_crossings;
};

// --- The model ----------------------------------------------------------

// Names lead to files by number, so that a write reaches its file wherever
// the file has been renamed to, or whether its name survived at all.
class Model {
public:
    static constexpr size_t kFolder = static_cast<size_t>(-1);

    explicit Model(const Tree& tree) {
        for (const auto& [path, entry] : tree) {
            if (entry.folder) {
                m_names[path] = kFolder;
            } else {
                m_names[path] = m_files.size();
                m_files.push_back(entry.bytes);
            }
        }
    }
    size_t FileCount() const { return m_files.size(); }

    void Apply(const Op& op) {
        switch (op.kind) {
            case Op::Create:
                m_names[op.Path()] = op.file;
                FileOf(op.file).clear();
                break;
            case Op::Write: {
                std::string& bytes = FileOf(op.file);
                size_t at = static_cast<size_t>(op.offset);
                if (bytes.size() < at + op.bytes.size()) {
                    bytes.resize(at + op.bytes.size());
                }
                bytes.replace(at, op.bytes.size(), op.bytes);
                break;
            }
            case Op::Empty: FileOf(op.file).clear(); break;
            case Op::Rename: {
                auto from = m_names.find(op.Path());
                if (from != m_names.end() && from->second != kFolder) {
                    size_t file = from->second;
                    m_names.erase(from);
                    m_names[op.TargetPath()] = file;
                }
                break;
            }
            case Op::Remove: m_names.erase(op.Path()); break;
            case Op::MakeFolder: m_names.emplace(op.Path(), kFolder); break;
            default: break;
        }
    }

    // What lies below the installation: a name whose folder is not there is
    // not reachable.
    Tree Reachable() const {
        Tree tree;
        for (const auto& [path, file] : m_names) {
            size_t cut = platform::FindLastChar(path, '\\');
            if (cut != std::string::npos) {
                auto parent = tree.find(path.substr(0, cut));
                if (parent == tree.end() || !parent->second.folder) {
                    continue;
                }
            }
            tree[path] = file == kFolder ? Entry{true, ""} : Entry{false, m_files[file]};
        }
        return tree;
    }

private:
    std::string& FileOf(size_t file) {
        if (m_files.size() <= file) {
            m_files.resize(file + 1);
        }
        return m_files[file];
    }

    std::map<std::string, size_t> m_names;
    std::vector<std::string> m_files;
};

// For each operation, the first one after it that makes it durable (its
// file, or its folder or folders, flushed); the number of operations when
// none does.
std::vector<size_t> DurableFrom(const std::vector<Op>& ops) {
    std::vector<size_t> durable(ops.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        if (!op.ChangesTheDisk()) {
            continue;
        }
        bool fromFlushed = false;
        bool targetFlushed = op.kind != Op::Rename;
        for (size_t j = i + 1; j < ops.size(); ++j) {
            const Op& later = ops[j];
            if (op.kind == Op::Write || op.kind == Op::Empty) {
                if (later.kind == Op::FileFlush && later.file == op.file) {
                    durable[i] = j;
                    break;
                }
                continue;
            }
            if (later.kind == Op::FolderFlush) {
                fromFlushed = fromFlushed || later.folder == op.folder;
                targetFlushed = targetFlushed || later.folder == op.target;
                if (fromFlushed && targetFlushed) {
                    durable[i] = j;
                    break;
                }
            }
        }
    }
    return durable;
}

// Which of `count` open operations are kept, for each choice tried: all of
// them while they are few; otherwise each prefix kept (the rest lost), and
// each one alone lost and alone kept.
std::vector<std::vector<bool>> ChoicesFor(size_t count) {
    std::vector<std::vector<bool>> choices;
    if (count <= kMaxEnumerated) {
        for (size_t mask = 0; mask < (size_t{1} << count); ++mask) {
            std::vector<bool> kept(count);
            for (size_t i = 0; i < count; ++i) {
                kept[i] = (mask >> i) & 1;
            }
            choices.push_back(std::move(kept));
        }
        return choices;
    }
    for (size_t prefix = 0; prefix <= count; ++prefix) {
        std::vector<bool> kept(count, false);
        std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(prefix), true);
        choices.push_back(std::move(kept));
    }
    for (size_t one = 0; one < count; ++one) {
        std::vector<bool> lost(count, true), kept(count, false);
        lost[one] = false;
        kept[one] = true;
        choices.push_back(std::move(lost));
        choices.push_back(std::move(kept));
    }
    return choices;
}

// A crash that leaves a state: after how many operations, with how many of
// them lost, told in words.
struct Witness {
    size_t done = 0;
    size_t lost = 0;
    std::string text;
    bool operator<(const Witness& other) const {
        return std::tie(done, lost) < std::tie(other.done, other.lost);
    }
};

struct CrashStates {
    std::map<Tree, Witness> states;  // each distinct state -> its earliest, simplest crash
    size_t points = 0;
    size_t choices = 0;
    size_t mostOpen = 0;
};

// Every state a crash after each prefix of `ops` can leave of `initial`.
CrashStates EnumerateCrashes(const Tree& initial, const std::vector<Op>& ops) {
    std::vector<size_t> durable = DurableFrom(ops);
    CrashStates result;
    for (size_t done = 0; done <= ops.size(); ++done) {
        ++result.points;
        std::vector<size_t> open;
        for (size_t i = 0; i < done; ++i) {
            if (ops[i].ChangesTheDisk() && durable[i] >= done) {
                open.push_back(i);
            }
        }
        result.mostOpen = std::max(result.mostOpen, open.size());
        for (const std::vector<bool>& kept : ChoicesFor(open.size())) {
            ++result.choices;
            Model model(initial);
            Witness witness;
            witness.done = done;
            witness.text = done == 0 ? "a crash before the first operation"
                                     : "a crash after #" + std::to_string(done) + " " +
                                           ops[done - 1].Describe();
            for (size_t i = 0, next = 0; i < done; ++i) {
                bool isOpen = next < open.size() && open[next] == i;
                if (isOpen && !kept[next++]) {
                    ++witness.lost;
                    witness.text +=
                        "\n    lost #" + std::to_string(i + 1) + " " + ops[i].Describe();
                    continue;
                }
                model.Apply(ops[i]);
            }
            auto [state, added] = result.states.emplace(model.Reachable(), witness);
            if (!added && witness < state->second) {
                state->second = std::move(witness);
            }
        }
    }
    return result;
}

// Why the state is unsound; empty when it is sound. Only what the recorded
// list names is judged: a file it does not name counts for nothing.
std::string Unsound(const Tree& state, const Release& first, const Release& second) {
    auto file = [&state](const std::string& path) -> const std::string* {
        auto found = state.find(path);
        return found == state.end() || found->second.folder ? nullptr : &found->second.bytes;
    };
    const std::string* list = file(layout::kListName);
    int recorded = !list ? 0 : *list == first.list ? 1 : *list == second.list ? 2 : 0;
    if (recorded == 0) {
        return std::string(layout::kListName) + " is " + Shown(list) + ", neither release's list";
    }
    const std::string* signature = file(layout::kListSignatureName);
    if (!signature || (*signature != first.signature && *signature != second.signature)) {
        return "the signature is " + Shown(signature) + ", neither release's";
    }
    if (recorded == 2 && *signature != second.signature) {
        return "release 2's list is recorded beside release 1's signature";
    }
    const Release& listed = recorded == 1 ? first : second;
    for (const auto& [path, bytes] : listed.files) {
        const std::string* there = file(path);
        auto later = second.files.find(path);
        bool whole = there && (*there == bytes || (recorded == 1 && later != second.files.end() &&
                                                   *there == later->second));
        if (!whole) {
            return "release " + std::to_string(recorded) + "'s list names " + path + ", which is " +
                   Shown(there);
        }
    }
    return std::string();
}

// What differs between two trees, one line per path.
std::string Differences(const Tree& expected, const Tree& actual) {
    std::string text;
    for (const auto& [path, entry] : expected) {
        auto found = actual.find(path);
        if (found == actual.end()) {
            text += "\n    missing " + path;
        } else if (!(found->second == entry)) {
            text += "\n    " + path + " is " + Shown(&found->second.bytes);
        }
    }
    for (const auto& [path, entry] : actual) {
        if (!expected.count(path)) {
            text += "\n    unexpected " + path;
        }
    }
    return text;
}

const char* OutcomeName(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Completed: return "Completed";
        case UpdateOutcome::NothingToUpdate: return "NothingToUpdate";
        case UpdateOutcome::ListNotFound: return "ListNotFound";
        case UpdateOutcome::ListNotTrusted: return "ListNotTrusted";
        case UpdateOutcome::DownloadErrors: return "DownloadErrors";
        case UpdateOutcome::Cancelled: return "Cancelled";
        case UpdateOutcome::InstallFailed: return "InstallFailed";
        case UpdateOutcome::Planned: return "Planned";
    }
    return "?";
}

// True when a staging file lies in the tree.
bool HoldsStaging(const Tree& tree) {
    return std::any_of(tree.begin(), tree.end(), [](const auto& entry) {
        size_t cut = platform::FindLastChar(entry.first, '\\');
        return entry.first.compare(cut == std::string::npos ? 0 : cut + 1, 4, "~lks") == 0;
    });
}

// --- The test -----------------------------------------------------------

// Where the test's folders go: a file system held in memory where there is
// one. Every run flushes what it writes several times, which on a disk
// shared with other work costs a tenth of a second a run.
std::string ScratchRoot() {
    if (access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

class CrashStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        publish::GenerateKey(&m_key, &m_public);
        m_first = Publish("r1", 1,
                          {{"lksupdate.exe", "updater of release 1"},
                           {"program\\a.dll", "a of release 1"},
                           {"program\\res\\b.dat", "b in both releases"},
                           {"old.txt", "only release 1 lists this"}});
        m_second = Publish("r2", 2,
                           {{"lksupdate.exe", "the updater of release 2"},
                            {"program\\a.dll", "a of release 2, longer"},
                            {"program\\res\\b.dat", "b in both releases"},
                            {"plugins\\c.dll", "c, new in release 2"},
                            {"plugins\\extra\\d.dll", "d, new in release 2"}});
    }

    Release Publish(const std::string& name, uint64_t serial, const Files& files) {
        Release release;
        release.files = files;
        std::string error;
        std::vector<publish::ListEntry> entries;
        for (const auto& [path, bytes] : files) {
            std::string source = m_dir / (name + "\\" + path);
            platform::CreateParentFolders(source);
            EXPECT_TRUE(WriteFileBytes(source, bytes));
            publish::ArchiveEntry entry;
            size_t cut = platform::FindLastChar(path, '\\');
            entry.name = cut == std::string::npos ? path : path.substr(cut + 1);
            entry.attributes = publish::kEntryArchive;
            entry.dosTime = kDosTime;
            publish::StoredFile stored;
            EXPECT_TRUE(publish::WriteFileArchive(source + ".zip", source, entry, &stored, &error))
                << error;
            release.served[std::string(kVersion) + "\\" + path + layout::kArchiveSuffix] =
                ReadFileBytes(source + ".zip");
            entries.push_back({"\\" + path, stored.md5, stored.size, stored.sha256});
        }
        std::string list = m_dir / (name + "\\" + layout::kListName);
        EXPECT_TRUE(publish::WriteCodeList(list, entries, &error)) << error;
        publish::ArchiveEntry entry;
        entry.name = layout::kListName;
        entry.attributes = publish::kEntryArchive;
        entry.dosTime = kDosTime;
        publish::StoredFile stored;
        EXPECT_TRUE(publish::WriteFileArchive(list + ".zip", list, entry, &stored, &error))
            << error;
        release.list = ReadFileBytes(list);
        std::string archive = ReadFileBytes(list + ".zip");
        release.signature = publish::SignMinisign(
            m_key, archive,
            "lksupdate version=" + std::string(kVersion) + " serial=" + std::to_string(serial));
        release.served[std::string(kVersion) + "/" + layout::kListArchiveName] = archive;
        release.served[std::string(kVersion) + "/" + layout::kListSignatureName] =
            release.signature;
        return release;
    }

    UpdateOutcome Update(const Release& release, const std::string& install,
                         const std::string& temp) {
        ReleaseServer server(release);
        testsupport::RecordingDisplay display;
        CUpdateRun run(&display, server);
        run.m_strInstallPath = install;
        run.m_strTempDir = temp;
        run.m_strVersion = kVersion;
        run.m_strHost = "127.0.0.1";
        run.m_trustedKeys = {m_public};
        UpdateOutcome outcome = UpdateOutcome::ListNotFound;
        // The worker lowers its own thread's priority: not the test's.
        std::thread worker(
            [&] { outcome = RunUpdate(run, [](const char*, const char*) { return true; }); });
        worker.join();
        return outcome;
    }

    testsupport::TempDir m_dir{ScratchRoot()};
    publish::SecretKey m_key;
    MinisignPublicKey m_public;
    Release m_first;
    Release m_second;
};

TEST_F(CrashStatesTest, EveryStateACrashCanLeaveIsSoundAndUpdatesToTheNewRelease) {
    std::string install = m_dir / "install";
    ASSERT_TRUE(platform::CreateDir(install.c_str()));
    ASSERT_EQ(Update(m_first, install, m_dir / "temp1"), UpdateOutcome::Completed);
    const Tree initial = TreeAt(install);
    ASSERT_EQ(initial.at(layout::kListName).bytes, m_first.list);

    Recorder recorder(platform::NativePath(install.c_str()), Model(initial).FileCount());
    platform::SetFsJournal(&recorder);
    UpdateOutcome outcome = Update(m_second, install, m_dir / "temp2");
    platform::SetFsJournal(nullptr);
    ASSERT_EQ(outcome, UpdateOutcome::Completed);
    const Tree updated = TreeAt(install);
    const std::vector<Op> ops = recorder.ops();
    EXPECT_TRUE(recorder.crossings().empty()) << recorder.crossings().front();
    ASSERT_TRUE(Unsound(updated, m_first, m_second).empty()) << Unsound(updated, m_first, m_second);
    ASSERT_EQ(updated.at(layout::kListName).bytes, m_second.list);

    // The record holds everything the run changed: replayed whole, it gives
    // the installation as the run left it.
    Model replayed(initial);
    for (const Op& op : ops) {
        replayed.Apply(op);
    }
    ASSERT_EQ(Differences(updated, replayed.Reachable()), "");

    CrashStates crashes = EnumerateCrashes(initial, ops);
    ASSERT_TRUE(crashes.states.count(initial));
    ASSERT_TRUE(crashes.states.count(updated));
    size_t staging = static_cast<size_t>(
        std::count_if(crashes.states.begin(), crashes.states.end(),
                      [](const auto& state) { return HoldsStaging(state.first); }));
    std::printf(
        "%zu operations below the installation; %zu crash points; at most %zu open at once; "
        "%zu choices of lost and kept operations; %zu distinct states, %zu with staging files\n",
        ops.size(), crashes.points, crashes.mostOpen, crashes.choices, crashes.states.size(),
        staging);

    std::vector<std::pair<Witness, std::string>> failures;
    auto fail = [&failures](const Witness& witness, const std::string& why) {
        failures.emplace_back(witness, why);
    };
    size_t index = 0;
    for (const auto& [state, witness] : crashes.states) {
        std::string why = Unsound(state, m_first, m_second);
        if (!why.empty()) {
            fail(witness, "the installation is unsound: " + why);
            continue;
        }
        // Written out as an installation, the state updates to what the
        // recorded run left, exactly: no staging file stays. Each one a crash
        // leaves belongs to a file that the next run installs again (the
        // list on the disk is still release 1's), under the same name.
        std::string folder = m_dir / ("state" + std::to_string(index++));
        std::string again = folder + "\\install";
        ASSERT_TRUE(platform::CreateDir(folder.c_str()));
        ASSERT_TRUE(WriteTree(again, state));
        bool listedSecond = state.at(layout::kListName).bytes == m_second.list;
        UpdateOutcome expected =
            listedSecond ? UpdateOutcome::NothingToUpdate : UpdateOutcome::Completed;
        UpdateOutcome rerun = Update(m_second, again, folder + "\\temp");
        std::string differences = Differences(updated, TreeAt(again));
        if (rerun != expected || !differences.empty()) {
            fail(witness, std::string("updated again, the run ended ") + OutcomeName(rerun) +
                              " (expected " + OutcomeName(expected) + ") and left" +
                              (differences.empty() ? " release 2" : differences));
        }
        ASSERT_TRUE(testsupport::RemoveTree(folder));
    }
    // The earliest and simplest crashes first.
    std::sort(failures.begin(), failures.end());
    for (size_t i = 0; i < failures.size() && i < kMaxToldFailures; ++i) {
        ADD_FAILURE() << "After " << failures[i].first.text << "\n  " << failures[i].second;
    }
    EXPECT_EQ(failures.size(), 0u) << "states failing, of " << crashes.states.size();
}

}  // namespace
