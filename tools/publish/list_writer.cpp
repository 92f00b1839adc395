/*
 * Turns list entries into "codelist.txt" lines and writes them, in their given order, as one file
 * built whole in memory.
 */
#include "tools/publish/list_writer.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/system_error.h"

namespace publish {

std::string FormatListLine(const ListEntry& entry) {
    // "ZZ" is carried by clients and acted on by none: always 0.
    std::string line =
        "<FN" + entry.path + "><MD" + entry.md5 + "><SZ" + std::to_string(entry.size) + "><ZZ0>";
    if (!entry.sha256.empty()) {
        line += "<SH" + entry.sha256 + ">";
    }
    // Example: path "\a.dll" and size 10 give "<FN\a.dll><MD…><SZ10><ZZ0>", then any SH and DP
    // fields, then CR LF.
    return line + FormatDeltaOffers(entry.deltas) + "\r\n";
}

bool WriteCodeList(const std::string& path, const std::vector<ListEntry>& entries,
                   std::string* error) {
    std::string text;
    for (const auto& entry : entries) {
        text += FormatListLine(entry);
    }
    platform::File file;
    if (!file.Open(path.c_str(), platform::File::Mode::CreateAlways)) {
        *error = FileFailure("cannot create", path);
        return false;
    }
    bool ok = file.Write(text.data(), text.size());
    // Close runs even after a failed write, and either failure gives the same message. An empty
    // list writes no text.
    if (!file.Close() || !ok) {
        *error = FileFailure("cannot write", path);
        return false;
    }
    return true;
}

}  // namespace publish
