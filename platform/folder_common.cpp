// The rules of a held folder that are the same on every system: which names
// are one level, and each operation over the backend's native names.
#include "platform/codepage.h"
#include "platform/folder.h"
#include "platform/folder_native.h"
#include "platform/path_component.h"

namespace platform {

bool IsOneLevelName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || FindChar(name, '\\') != std::string::npos ||
        FindChar(name, '/') != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
#ifdef _WIN32
    // Windows drops trailing dots and blanks and opens devices in every
    // folder; ":" names a data stream. None of these is the name written.
    if (LeavesItsFolder(name) || TrimTrailingDotsAndBlanks(name).size() != name.size() ||
        IsDeviceName(name)) {
        return false;
    }
    for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::string_view("<>:\"|?*").find(name[i]) != std::string_view::npos) {
            return false;
        }
    }
#endif
    return true;
}

namespace detail {

bool SplitParent(const char* path, std::string* parent, std::string* name) {
    std::string native = NativePath(path ? path : "");
#ifdef _WIN32
    native = ReplaceChar(native, '/', '\\');
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    while (native.size() > 1 && native.back() == separator) {
        native.pop_back();
    }
    size_t cut = FindLastChar(native, separator);
    if (cut == std::string::npos) {
        *parent = ".";
        *name = native;
    } else {
        *name = native.substr(cut + 1);
        // The root keeps its separator: "/", "c:\".
        *parent = native.substr(0, cut == 0 || (cut == 2 && native[1] == ':') ? cut + 1 : cut);
    }
    return IsOneLevelName(*name);
}

NativeName RandomName(const NativeName& stem) {
    unsigned char bytes[8] = {};
    NativeName name = stem;
    name += '.';
    if (!RandomBytes(bytes, sizeof bytes)) {
        return NativeName();  // no name rather than a guessable one
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 0x0F];
    }
    return name;
}

}  // namespace detail

using detail::NativeName;

bool Folder::OpenFolder(std::string_view name, Folder* out) const {
    NativeName native;
    if (!detail::ToNativeName(name, &native)) {
        detail::SetAccessDenied();
        return false;
    }
    return detail::OpenFolderNative(*this, native, false, out) == detail::Opened::Folder;
}

bool Folder::OpenOrCreateFolder(std::string_view name, Folder* out, uint32_t posixMode) const {
    NativeName native;
    if (!detail::ToNativeName(name, &native)) {
        detail::SetAccessDenied();
        return false;
    }
    detail::Opened opened = detail::OpenFolderNative(*this, native, false, out);
    if (opened == detail::Opened::Missing) {
        // Made if still missing; whatever lies there then is what is opened.
        detail::CreateFolderNative(*this, native, posixMode);
        opened = detail::OpenFolderNative(*this, native, false, out);
    }
    return opened == detail::Opened::Folder;
}

namespace {

// The handle of `name` opened as Folder::OpenFile opens it.
bool OpenFileIn(const Folder& folder, std::string_view name, File::Mode mode,
                std::optional<uint32_t> permissions, intptr_t* handle) {
    NativeName native;
    if (!detail::ToNativeName(name, &native)) {
        detail::SetAccessDenied();
        return false;
    }
    bool opened = detail::OpenFileNative(folder, native, mode, permissions, handle);
    if (!opened && ReplacesWhatLiesThere(mode)) {
        // What lies there goes only once the name is found taken. A link or
        // a second name of another file is removed, never written through;
        // a read-only file or a folder stays, as CreateFileA leaves them.
        FileAttributes there = folder.Look(name);
        if (!there.exists) {
            return false;
        }
        if (there.directory || (there.readOnly && !there.link)) {
            detail::SetAccessDenied();
            return false;
        }
        opened = detail::RemoveNonFolderNative(folder, native) &&
                 detail::OpenFileNative(folder, native, mode, permissions, handle);
    }
    return opened;
}

}  // namespace

bool Folder::OpenFile(std::string_view name, File::Mode mode, File* out) const {
    out->Close();
    intptr_t handle = -1;
    if (!OpenFileIn(*this, name, mode, std::nullopt, &handle)) {
        return false;
    }
    out->Attach(handle);
    return true;
}

bool Folder::OpenFile(std::string_view name, File::Mode mode, uint32_t permissions,
                      File* out) const {
    out->Close();
    intptr_t handle = -1;
    if (!OpenFileIn(*this, name, mode, permissions, &handle)) {
        return false;
    }
    out->Attach(handle);
    return true;
}

bool Folder::List(std::vector<DirEntry>* entries) const {
    entries->clear();
    std::vector<detail::NativeEntry> native;
    if (!detail::ListNative(*this, &native)) {
        return false;
    }
    for (detail::NativeEntry& entry : native) {
        DirEntry out;
        if (!detail::FromNativeName(entry.name, &out.name)) {
            entries->clear();
            return false;
        }
        out.directory = entry.directory;
        out.link = entry.link;
        entries->push_back(std::move(out));
    }
    return true;
}

bool Folder::Rename(std::string_view from, std::string_view to) const {
    return RenameInto(from, *this, to);
}

bool Folder::RenameInto(std::string_view from, const Folder& target, std::string_view to) const {
    NativeName nativeFrom, nativeTo;
    if (!detail::ToNativeName(from, &nativeFrom) || !detail::ToNativeName(to, &nativeTo)) {
        detail::SetAccessDenied();
        return false;
    }
    return detail::MoveNative(*this, nativeFrom, target, nativeTo, true) == detail::Moved::Done;
}

bool Folder::RemoveFile(std::string_view name) const {
    NativeName native;
    if (!detail::ToNativeName(name, &native)) {
        detail::SetAccessDenied();
        return false;
    }
    return detail::RemoveNonFolderNative(*this, native);
}

}  // namespace platform
