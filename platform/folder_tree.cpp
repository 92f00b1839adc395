// Walks over a whole tree below a held folder without recursion: an explicit
// stack of held folders, a few deep at most.
#include "platform/folder.h"
#include "platform/folder_native.h"

#include <utility>

namespace platform {

namespace {

using detail::NativeEntry;
using detail::NativeName;
using detail::Opened;

// Folder handles a removal holds at once: a deeper folder is moved up to the
// top of the tree first.
constexpr size_t kHeldLevels = 32;

struct Level {
    Folder folder;
    NativeName name;                     // its name in the level above
    std::vector<NativeName> subfolders;  // still to walk
    bool listed = false;
};

// Lists `level` once: files and links go at once, folders wait.
bool EmptyOfNonFolders(Level& level, size_t* seen, size_t maxEntries) {
    std::vector<NativeEntry> entries;
    if (!detail::ListNative(level.folder, &entries)) {
        return false;
    }
    *seen += entries.size();
    if (*seen > maxEntries) {
        return false;
    }
    for (NativeEntry& entry : entries) {
        if (entry.directory) {
            level.subfolders.push_back(std::move(entry.name));
        } else if (!detail::RemoveNonFolderNative(level.folder, entry.name)) {
            return false;
        }
    }
    level.listed = true;
    return true;
}

// Moves `name` from `from` to the top of the tree under a new name.
bool MoveUp(const Folder& from, const NativeName& name, Level& top) {
    for (int collisions = 0; collisions < 16; ++collisions) {
        NativeName moved = detail::RandomName(NativeName{'u', 'p'});
        if (moved.empty()) {
            return false;
        }
        switch (detail::MoveNative(from, name, top.folder, moved, false)) {
            case detail::Moved::Done: top.subfolders.push_back(std::move(moved)); return true;
            case detail::Moved::Taken: break;  // another random name
            case detail::Moved::Missing: return true;
            case detail::Moved::Failed: return false;
        }
    }
    return false;
}

}  // namespace

bool Folder::RemoveTree(std::string_view name, size_t maxEntries) const {
    NativeName native;
    if (!detail::ToNativeName(name, &native)) {
        detail::SetAccessDenied();
        return false;
    }
    std::vector<Level> levels;
    levels.emplace_back();
    levels.back().name = native;
    switch (detail::OpenFolderNative(*this, native, true, &levels.back().folder)) {
        case Opened::Folder: break;
        case Opened::Missing: return true;
        case Opened::NotAFolder: return detail::RemoveNonFolderNative(*this, native);
        case Opened::Failed: return false;
    }
    size_t seen = 0;
    while (!levels.empty()) {
        if (!levels.back().listed && !EmptyOfNonFolders(levels.back(), &seen, maxEntries)) {
            return false;
        }
        if (!levels.back().subfolders.empty()) {
            NativeName child = std::move(levels.back().subfolders.back());
            levels.back().subfolders.pop_back();
            if (levels.size() >= kHeldLevels) {
                if (!MoveUp(levels.back().folder, child, levels.front())) {
                    return false;
                }
                continue;
            }
            Folder sub;
            switch (detail::OpenFolderNative(levels.back().folder, child, true, &sub)) {
                case Opened::Folder:
                    levels.emplace_back();
                    levels.back().folder = std::move(sub);
                    levels.back().name = std::move(child);
                    break;
                case Opened::Missing: break;
                case Opened::NotAFolder:
                    // Swapped for a link or a file since the listing: removed as one.
                    if (!detail::RemoveNonFolderNative(levels.back().folder, child)) {
                        return false;
                    }
                    break;
                case Opened::Failed: return false;
            }
            continue;
        }
        // Everything below is gone: the folder itself goes, let go of first.
        Level done = std::move(levels.back());
        levels.pop_back();
        done.folder.Close();
        const Folder& above = levels.empty() ? *this : levels.back().folder;
        bool notEmpty = false;
        if (detail::RemoveEmptyFolderNative(above, done.name, &notEmpty)) {
            continue;
        }
        if (!notEmpty) {
            return false;
        }
        // Something was put in meanwhile: walked again, within the same bound
        // (each walk counting as an entry, so that it ends).
        if (++seen > maxEntries) {
            return false;
        }
        Level again;
        again.name = std::move(done.name);
        if (detail::OpenFolderNative(above, again.name, true, &again.folder) != Opened::Folder) {
            return false;
        }
        levels.push_back(std::move(again));
    }
    return true;
}

namespace detail {

namespace {

// The deepest level a plain tree has (the folders held while it is looked at).
constexpr size_t kPlainDepth = 64;

// Lists `folder`: false on a link or a name the engine cannot use; the
// folders in it are added to `subfolders`.
bool HoldsPlainNames(const Folder& folder, std::vector<NativeName>* subfolders, size_t* seen,
                     size_t maxEntries) {
    std::vector<NativeEntry> entries;
    if (!ListNative(folder, &entries) || (*seen += entries.size()) > maxEntries) {
        return false;
    }
    for (NativeEntry& entry : entries) {
        std::string name;
        if (entry.link || !FromNativeName(entry.name, &name) || !IsOneLevelName(name)) {
            return false;
        }
        if (entry.directory) {
            subfolders->push_back(std::move(entry.name));
        }
    }
    return true;
}

}  // namespace

bool HoldsOnlyPlainEntries(const Folder& top, size_t maxEntries) {
    struct Below {
        Folder folder;
        std::vector<NativeName> subfolders;
    };
    size_t seen = 0;
    std::vector<NativeName> topSubfolders;
    std::vector<Below> levels;  // each opened from the one before, the first from `top`
    if (!HoldsPlainNames(top, &topSubfolders, &seen, maxEntries)) {
        return false;
    }
    for (;;) {
        while (!levels.empty() && levels.back().subfolders.empty()) {
            levels.pop_back();
        }
        std::vector<NativeName>& pending =
            levels.empty() ? topSubfolders : levels.back().subfolders;
        if (pending.empty()) {
            return true;
        }
        if (levels.size() + 1 >= kPlainDepth) {
            return false;
        }
        NativeName next = std::move(pending.back());
        pending.pop_back();
        Below sub;
        if (OpenFolderNative(levels.empty() ? top : levels.back().folder, next, false,
                             &sub.folder) != Opened::Folder ||
            !HoldsPlainNames(sub.folder, &sub.subfolders, &seen, maxEntries)) {
            return false;
        }
        levels.push_back(std::move(sub));
    }
}

}  // namespace detail

}  // namespace platform
