/*
 * Lists one release folder on Windows with the wide API and derives two narrow names for each
 * entry. One name is in code page 936 for the list; the other is in the ANSI code page, which the
 * narrow file calls use to open the file. FromWide does both conversions one character at a time
 * so that a refusal can name the code point. An entry must convert to both code pages, whichever
 * NameBytes is asked for; AsIs only decides which bytes end up as the list name. Entries are
 * sorted by their wide names before conversion, and the first refusal ends the listing.
 */
#include "tools/publish/release_names.h"

#include "tools/publish/name_rules.h"
#include "tools/publish/system_error.h"
#include "platform/folder_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace publish {

namespace {

// The clients' narrow code page.
constexpr UINT kListCodePage = 936;

// `text` in `codePage`; false when a character cannot be written there
// (`bad` then gets the first such character).
bool FromWide(const std::wstring& text, UINT codePage, std::string* out, unsigned long* bad) {
    out->clear();
    for (size_t at = 0; at < text.size();) {
        // A high surrogate followed by another unit is converted together with it as one
        // character. A high surrogate at the very end is given to the converter alone.
        size_t length = IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() ? 2 : 1;
        char converted[8];
        BOOL lossy = FALSE;
        // With WC_NO_BEST_FIT_CHARS an unmappable character sets `lossy` instead of becoming a
        // look-alike, so such a character is refused rather than changed silently.
        int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data() + at,
                                    static_cast<int>(length), converted, sizeof converted, nullptr,
                                    &lossy);
        if (n <= 0 || lossy) {
            *bad = length == 2 ? 0x10000 + ((text[at] - 0xD800UL) << 10) + (text[at + 1] - 0xDC00UL)
                               : text[at];
            return false;
        }
        out->append(converted, static_cast<size_t>(n));
        at += length;
    }
    return true;
}

std::string CodePoint(unsigned long code) {
    char text[16];
    snprintf(text, sizeof text, "U+%04lX", code);
    return text;
}

}  // namespace

// On Windows names already arrive as code page 936 bytes, so there is no UTF-8 to keep, and the
// text goes through Printable unchanged.
std::string PrintableUtf8(const std::string& text) { return Printable(text); }

bool ListReleaseFolder(const std::string& dir, const std::string& shownDir, NameBytes names,
                       std::vector<ReleaseName>* entries, std::string* error) {
    entries->clear();
    std::wstring pattern;
    if (!platform::win32::ToWide(dir + "\\*", &pattern)) {
        *error = "cannot list the folder " + Printable(dir) + ": its name is no text";
        return false;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        // A folder that matches nothing is reported as success with no entries, not as an error.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        *error =
            "cannot list the folder " + Printable(dir) + ": " + SystemErrorText(GetLastError());
        return false;
    }
    std::vector<WIN32_FIND_DATAW> found;
    do {
        // "." and ".." are dropped here, so no entry leads the walk back up the tree.
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
            found.push_back(data);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorted, so that a refusal names the same entry on every system.
    std::sort(found.begin(), found.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
        return wcscmp(a.cFileName, b.cFileName) < 0;
    });
    for (const auto& item : found) {
        std::wstring wide = item.cFileName;
        ReleaseName name;
        unsigned long bad = 0;
        bool listed = FromWide(wide, kListCodePage, &name.list, &bad);
        // On a failed conversion, `name.list` holds only the characters converted before the
        // refused one. The message therefore shows the name up to that point followed by "...".
        name.shown = Printable(name.list);
        if (!listed) {
            *error = "the release name \"" + shownDir + "\\" + name.shown +
                     "...\" holds the character " + CodePoint(bad) +
                     ", which code page 936 (the clients' code page) cannot hold";
            return false;
        }
        // The ANSI name is needed even with Convert, because the source is opened through narrow
        // calls by this name.
        if (!FromWide(wide, CP_ACP, &name.source, &bad)) {
            *error = "the release name \"" + shownDir + "\\" + name.shown +
                     "\" holds the character " + CodePoint(bad) +
                     ", which this system's ANSI code page cannot open it by";
            return false;
        }
        if (names == NameBytes::AsIs) {
            // AsIs publishes the ANSI bytes as the list name, after the name has already passed
            // the code page 936 check.
            name.list = name.source;
        }
        // Reparse points (links, junctions) count as links and never as folders, so the walk
        // refuses them and never enters them.
        bool link = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        name.link = link;
        name.directory = !link && (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries->push_back(std::move(name));
    }
    return true;
}

}  // namespace publish
