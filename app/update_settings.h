// The updater's settings: where updates go, which server and version, and
// whether this machine serves updates to others.
#pragma once

#include "engine/update_mode.h"

#include <optional>
#include <string>

struct UpdateSettings {
    int m_nUpdateMode = UPDATE_MODE_CLIENT;
    bool m_bModeSet = false;      // the file has a non-empty UPDATEMODEL
    std::string m_strUpdateRoot;  // replaces the registry "Path" as the target
    std::string m_strWinVersion;  // replaces the registry "Version" on the server
    bool m_bUseHost = false;      // m_strUpdateHost instead of the default host
    std::string m_strUpdateHost;
    // UPDATEPROXY when the file has the key (an empty value: no proxy);
    // unset: the user's other proxy settings decide.
    std::optional<std::string> m_proxySetting;
};
