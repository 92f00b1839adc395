// The console updater's command line. Every option overrides what the
// registry and "standalone.ini" say, as the wizard reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    std::optional<std::string> install;  // installation folder
    std::optional<std::string> version;  // version folder on the server (--server-version)
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<std::string> temp;          // temporary folder
    std::optional<int> mode;                  // UPDATE_MODE_CLIENT / UPDATE_MODE_SERVER
    std::optional<std::string> registryRoot;  // POSIX registry store
    bool answerOk = false;                    // answer to "close the suite": OK or Cancel
    int maxAsks = 3;                   // OK answers before a still-running suite counts as Cancel
    bool timings = false;              // per-stage times on stderr at the end
    std::optional<int> lowSpeedLimit;  // bytes a second a transfer must keep up
    std::optional<int> lowSpeedTime;   // seconds over which it is measured
    std::optional<int> pipelineDepth;  // requests sent ahead at most
    std::optional<std::string> proxy;  // http://[user:password@]host:port
    bool noProxy = false;              // straight to the server, whatever else says
    bool help = false;
    bool verbose = false;                  // the effective settings and their sources first
    bool check = false;                    // fetch and verify the list, plan, print, change nothing
    bool repair = false;                   // also fetch again installed files missing or changed
    bool showVersion = false;              // -V, or --version alone: the updater's own version
    std::string progress = "auto";         // auto, plain or none
    std::optional<std::string> log;        // file the run's log lines are appended to
    std::vector<std::string> trustedKeys;  // minisign public key files, beside the built-in ones
};

// False with `error` set for a command line that cannot be used.
bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error);

extern const char kCliUsage[];
