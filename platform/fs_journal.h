// A recorder of what changes the file system through held folders and the
// files opened through them, for tests that replay a run's operations (what
// a crash of the machine could leave of them). None is installed outside
// tests: each operation then costs one load and one branch.
//
// Folders are named by the path they were opened by or made from (native
// form); a file by its handle from the moment it is created or opened until
// it is closed. Only operations that succeeded are told. The POSIX backend tells
// them; the Windows one tells nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class FsJournal {
public:
    virtual ~FsJournal() = default;
    // A new file `name` made in `folder` and opened for writing as `handle`.
    virtual void FileCreated(std::string_view folder, std::string_view name, intptr_t handle) = 0;
    // The file `name` that was in `folder` opened as `handle`.
    virtual void FileOpened(std::string_view folder, std::string_view name, intptr_t handle) = 0;
    // `size` bytes written at `offset` through `handle`.
    virtual void FileWritten(intptr_t handle, int64_t offset, const void* data, size_t size) = 0;
    // The file opened as `handle` cut to no bytes.
    virtual void FileEmptied(intptr_t handle) = 0;
    virtual void FileFlushed(intptr_t handle) = 0;
    // Any file's handle closed: a later file may get the same handle.
    virtual void FileClosed(intptr_t handle) = 0;
    virtual void Renamed(std::string_view folder, std::string_view from, std::string_view target,
                         std::string_view to) = 0;
    // The file `from` of `folder` given the second name `to` in `target`.
    virtual void Linked(std::string_view folder, std::string_view from, std::string_view target,
                        std::string_view to) = 0;
    virtual void FileRemoved(std::string_view folder, std::string_view name) = 0;
    virtual void FolderMade(std::string_view folder, std::string_view name) = 0;
    virtual void FolderFlushed(std::string_view folder) = 0;
};

namespace detail {
extern std::atomic<FsJournal*> g_fsJournal;
}

// Installs `journal` (null: none) for every thread. Install it before the
// threads it records start and remove it after they end.
void SetFsJournal(FsJournal* journal);

// The journal installed, or null.
inline FsJournal* ActiveFsJournal() { return detail::g_fsJournal.load(std::memory_order_relaxed); }

}  // namespace platform
