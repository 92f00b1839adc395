/*
 * Looks up keys in the flat settings file. The file at a path is read into one text and split into
 * lines, and the first line holding the key supplies its value. ReadSettingsFrom asks for each of
 * its five keys through GetIniValue or GetIniSetting, so the file is opened and read once per key.
 */
#include "app/settings_reader.h"

#include "app/sys_reg_info.h"
#include "engine/list/line_reader.h"
#include "platform/codepage.h"

namespace {

// True when `line` decides `key`; then `value` holds its value.
bool LineDecides(std::string_view line, std::string_view key, std::string* value) {
    // The comment is cut first, so a key that appears only after "//" does not decide.
    size_t comment = platform::FindText(line, "//");
    if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    // The key is found as text anywhere in what remains of the line, not only at its start.
    if (platform::FindText(line, key) == std::string_view::npos) {
        return false;
    }
    size_t equals = platform::FindChar(line, '=');
    *value = equals == std::string_view::npos
                 ? std::string()
                 : std::string(platform::TrimBlanks(line.substr(equals + 1)));
    return true;
}

}  // namespace

std::optional<std::string> FindIniSetting(std::string_view text, std::string_view key) {
    std::string value;
    for (std::string_view line : SplitLines(text)) {
        if (LineDecides(line, key, &value)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string FindIniValue(std::string_view text, std::string_view key) {
    return FindIniSetting(text, key).value_or(std::string());
}

std::optional<std::string> GetIniSetting(const char* path, const char* key) {
    if (!path || !key) {
        return std::nullopt;
    }
    // The same lines FindIniValue splits; a settings file is a few lines, and
    // what lies past the bound is not read.
    constexpr size_t kMaxSettingsText = 1 << 20;
    CLineReader reader(path, kMaxSettingsText);
    std::string text, line;
    // Stops once the text reaches the 1 MiB bound; the line that crosses it is still appended
    // whole.
    while (text.size() < kMaxSettingsText && reader.ReadLine(line)) {
        text += line;
        text += '\n';
    }
    return FindIniSetting(text, key);
}

std::string GetIniValue(const char* path, const char* key) {
    return GetIniSetting(path, key).value_or(std::string());
}

std::string SettingsFileIn(const std::string& folder) { return folder + "\\standalone.ini"; }

std::string GetSettingsFilePath() {
    CSysRegInfo reg;
    char path[kRegValueBufferSize];
    char name[] = "Path";
    if (!reg.GetRegValue(name, path)) {
        path[0] = '\0';
    }
    return SettingsFileIn(path);
}

void ReadSettings(UpdateSettings& settings) { ReadSettingsFrom(GetSettingsFilePath(), settings); }

void ReadSettingsFrom(const std::string& path, UpdateSettings& settings) {
    const char* file = path.c_str();
    std::string host = GetIniValue(file, "UPDATEHOST");
    // An empty host, root or version leaves those fields as they were, while the mode fields and
    // the proxy are always overwritten.
    if (!host.empty()) {
        settings.m_bUseHost = true;
        settings.m_strUpdateHost = host;
    }
    // Upper-cased so any case matches; a value containing SERVER anywhere selects server mode,
    // e.g. "server-main" becomes "SERVER-MAIN" and matches, while an empty or other value gives
    // client mode.
    std::string mode = platform::UpperLatin(GetIniValue(file, "UPDATEMODEL"));
    settings.m_bModeSet = !mode.empty();
    settings.m_nUpdateMode = platform::FindText(mode, "SERVER") != std::string::npos
                                 ? UPDATE_MODE_SERVER
                                 : UPDATE_MODE_CLIENT;
    std::string root = GetIniValue(file, "UPDATEROOT");
    if (!root.empty()) {
        settings.m_strUpdateRoot = root;
    }
    std::string version = GetIniValue(file, "WINVERSION");
    if (!version.empty()) {
        settings.m_strWinVersion = version;
    }
    settings.m_proxySetting = GetIniSetting(file, "UPDATEPROXY");
}
