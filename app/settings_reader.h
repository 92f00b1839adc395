// "standalone.ini" in the installation folder: plain lines, no sections. For
// a key, the first line that contains it (after cutting a "//" comment)
// decides: its value is what follows the first "=", trimmed, or empty when
// the line has no "=".
#pragma once

#include "app/update_settings.h"

#include <optional>
#include <string>
#include <string_view>

// The value of `key` in file text already read (no I/O, so it can be fuzzed);
// unset when no line has the key.
std::optional<std::string> FindIniSetting(std::string_view text, std::string_view key);
// The same, empty when no line has the key.
std::string FindIniValue(std::string_view text, std::string_view key);

// The value of `key` in the file at `path`; unset when there is none.
std::optional<std::string> GetIniSetting(const char* path, const char* key);
// The same, empty when there is none.
std::string GetIniValue(const char* path, const char* key);

// "<registry Path>\standalone.ini"; "\standalone.ini" when Path cannot be read.
std::string GetSettingsFilePath();
// "<folder>\standalone.ini".
std::string SettingsFileIn(const std::string& folder);

// Fills `settings` from the settings file: UPDATEHOST, UPDATEMODEL,
// UPDATEROOT, WINVERSION, each looked up afresh (empty values keep
// defaults), and UPDATEPROXY, where an empty value is a setting of its own.
void ReadSettings(UpdateSettings& settings);
// The same from the settings file at `path`.
void ReadSettingsFrom(const std::string& path, UpdateSettings& settings);
