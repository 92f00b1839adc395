/*
 * Parses the console updater's command line into CliOptions and holds the usage text shown for
 * --help. Flags without a value are matched first, and any other argument takes the next one as
 * its value. Numeric and enumerated values are checked against their range or choices before they
 * are stored, so a CliOptions filled here holds only accepted values. Fields that are not given
 * keep their defaults or stay empty. The parse stops at the first bad argument with a message that
 * names it.
 */
#include "cli_options.h"

#include "app/update_settings.h"

#include <cstdlib>
#include <cstring>

// ParseCliOptions adds bounds that this text does not state: --port 1 to 65535, --pipeline-depth
// at most 64, --max-asks 1 to 1000, --low-speed-time 1 to 86400 seconds, and --low-speed-limit no
// more than the largest int.
const char kCliUsage[] =
    "usage: lksupdate-cli [options]\n"
    "Brings the Larkspan Office installation up to date from its update server,\n"
    "without the wizard. Settings come from the registry (Path, Version) and\n"
    "standalone.ini, as for lksupdate.exe; options override them:\n"
    "  --install DIR        installation folder\n"
    "  --server-version NAME  version folder on the server (also --version NAME)\n"
    "  --host HOST          update server (name or IPv4 address)\n"
    "  --port N             server port (default 80)\n"
    "  --temp DIR           temporary folder for fetched files\n"
    "  --mode client|server unpack and install, or mirror the archives\n"
    "  --registry-root DIR  folder of the registry store (Linux)\n"
    "  --answer ok|cancel   answer when the suite is running (default cancel)\n"
    "  --max-asks N         OK answers before a suite that keeps running counts\n"
    "                       as cancel (default 3)\n"
    "  --low-speed-limit N  fewer than N bytes a second over the last\n"
    "                       --low-speed-time of waiting for the server, all\n"
    "                       transfers together, fails the download and the\n"
    "                       rest (default 1024; 0: no floor)\n"
    "  --low-speed-time S   seconds of that measure (default 60)\n"
    "  --pipeline-depth N   requests sent ahead on a kept connection, at most\n"
    "                       (default 16; 0: one at a time)\n"
    "  --proxy URL          through this HTTP proxy: http://[user:password@]host:port\n"
    "                       (otherwise UPDATEPROXY of standalone.ini, then the\n"
    "                       Internet settings on Windows, http_proxy and no_proxy\n"
    "                       elsewhere)\n"
    "  --no-proxy           straight to the server, whatever else names a proxy\n"
    "  --timings            at the end, the time of each stage on standard error\n"
    "                       (list, planning, connect, transfer, unpack+verify,\n"
    "                       close check, copy, cleanup), told by what the run shows\n"
    "  --trusted-key FILE   also trust this minisign public key (may be repeated)\n"
    "  --verbose            first print each effective setting and where it came\n"
    "                       from (option, standalone.ini, registry, environment,\n"
    "                       Internet settings, built-in default)\n"
    "  --check              fetch and verify the list, then print what an update\n"
    "                       would change (each file: new, changed, removed from\n"
    "                       the list; as a delta or its archive; bytes) and stop:\n"
    "                       nothing in the installation or the temporary folder\n"
    "                       changes (exit 0: up to date, 11: updates available)\n"
    "  --repair             also check every file the installed list names against\n"
    "                       its recorded checksums (MD5, and SHA-256 under a\n"
    "                       recorded signature), name those missing or changed,\n"
    "                       and fetch and install them as an update would\n"
    "  --progress=auto|plain|none\n"
    "                       each transfer's bytes, total, rate and time left:\n"
    "                       auto redraws one line on a terminal (at most ten\n"
    "                       times a second) and writes a line at most every 5 s\n"
    "                       elsewhere; plain always writes lines; none shows\n"
    "                       only the rows and the closing lines (for scripts)\n"
    "  --log FILE           append timestamped lines to FILE: the updater's\n"
    "                       version, each setting and its source (never a\n"
    "                       password), the list's URL and signer (key id,\n"
    "                       serial), each item's outcome and the exit status\n"
    "  -V                   print the updater's own version (also --version\n"
    "                       given alone) and fetch nothing\n"
    "  --help               this text\n"
    "Each file's row names its path in the installation and how it comes: a\n"
    "delta (with its size), its archive, from an earlier run, or resumed (from\n"
    "which byte). The last line counts the files and the bytes received in this\n"
    "run (a resumed file only what came now), or says there was nothing to update.\n"
    "Names and reasons that come from a server or a file are shown with control\n"
    "bytes as \\xHH; a proxy's password is shown as ***.\n"
    "With a trusted key (built in, or given) the update list must carry a valid\n"
    "signature by one of them for its version folder, no older than the list last\n"
    "installed and not expired, and every entry must give its checksums. Without\n"
    "any key lists are taken unsigned, and an entry without a checksum is installed\n"
    "unchecked.\n"
    "Exit status:\n"
    "  0  updated, or nothing to update\n"
    "  2  bad usage, or no version folder (neither --version nor the registry's\n"
    "     Version nor WINVERSION of standalone.ini)\n"
    "  3  the update list could not be fetched\n"
    "  4  a file could not be downloaded, unpacked or verified\n"
    "  5  cancelled: the suite kept running\n"
    "  6  a file could not be installed (run again to finish), or the installation\n"
    "     folder may not be written (found before anything is downloaded)\n"
    "  7  another updater is running\n"
    "  8  no installation folder (registry Path missing, or the folder named is\n"
    "     not there)\n"
    "  9  the update list is not trusted (its signature or what it claims)\n"
    " 10  the updater's lock could not be made (it names the file and why)\n"
    " 11  --check: updates are available\n"
    "Example: what would an update change, without changing anything:\n"
    "  lksupdate-cli --install /opt/larkspan --version V5 --check --verbose\n"
    "Example: put back files deleted or changed in the installation:\n"
    "  lksupdate-cli --install /opt/larkspan --version V5 --repair\n";

namespace {

// Accepts only a whole decimal text within [low, high]. An empty text, trailing characters as in
// "80x", or a value out of range gives false and leaves `out` untouched. strtol skips leading
// white space and takes a sign, so " 80" and "+80" both pass.
bool ParseInt(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // A nonzero `*end` means characters followed the digits. `!*text` catches the empty value, for
    // which strtol returns 0 with end at the start.
    if (!*text || *end || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions* o, std::string* error) {
    // "--version" names the server's version folder; given alone it asks
    // for the updater's own version, as programs answer it.
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        o->showVersion = true;
        return true;
    }
    // Arguments are applied in order, so a repeated option keeps its last value. The exception is
    // --trusted-key, which adds one file each time it is given.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            o->help = true;
            continue;
        }
        if (arg == "-V") {
            o->showVersion = true;
            continue;
        }
        // --progress is the only option written with '='. Its value is part of the same argument,
        // so it never takes the next argument, and an empty value after '=' is refused like any
        // other word.
        if (arg.rfind("--progress=", 0) == 0) {
            o->progress = arg.substr(strlen("--progress="));
            if (o->progress != "auto" && o->progress != "plain" && o->progress != "none") {
                *error = "bad option: " + arg + " (auto, plain or none)";
                return false;
            }
            continue;
        }
        if (arg == "--timings") {
            o->timings = true;
            continue;
        }
        if (arg == "--no-proxy") {
            o->noProxy = true;
            continue;
        }
        if (arg == "--verbose") {
            o->verbose = true;
            continue;
        }
        if (arg == "--check") {
            o->check = true;
            continue;
        }
        if (arg == "--repair") {
            o->repair = true;
            continue;
        }
        // Every argument not matched above needs a value, so an argument left at the end is
        // reported here. That covers both an unknown name and a known option without its value,
        // such as "--port" given last.
        if (i + 1 >= argc) {
            *error = "unknown option or missing value: " + arg;
            return false;
        }
        // The value is taken before the name is checked. An unknown option therefore consumes
        // whatever follows it and is reported below with it, as "bad option: --prot 80".
        const char* value = argv[++i];
        int number = 0;
        if (arg == "--install") {
            o->install = value;
        } else if (arg == "--server-version" || arg == "--version") {
            o->version = value;
        } else if (arg == "--log") {
            o->log = value;
        } else if (arg == "--host") {
            o->host = value;
        } else if (arg == "--trusted-key") {
            o->trustedKeys.push_back(value);
        } else if (arg == "--temp") {
            o->temp = value;
        } else if (arg == "--proxy") {
            o->proxy = value;
        } else if (arg == "--registry-root") {
            o->registryRoot = value;
        } else if (arg == "--port" && ParseInt(value, 1, 65535, &number)) {
            o->port = number;
        } else if (arg == "--low-speed-limit" && ParseInt(value, 0, 0x7FFFFFFF, &number)) {
            o->lowSpeedLimit = number;
        } else if (arg == "--low-speed-time" && ParseInt(value, 1, 86400, &number)) {
            o->lowSpeedTime = number;
        } else if (arg == "--pipeline-depth" && ParseInt(value, 0, 64, &number)) {
            o->pipelineDepth = number;
        } else if (arg == "--max-asks" && ParseInt(value, 1, 1000, &number)) {
            o->maxAsks = number;
        } else if (arg == "--mode" &&
                   (strcmp(value, "client") == 0 || strcmp(value, "server") == 0)) {
            // Only the two lower-case words reach this branch. Any other word, including "Server",
            // ends in the bad-option message.
            o->mode = strcmp(value, "server") == 0 ? UPDATE_MODE_SERVER : UPDATE_MODE_CLIENT;
        } else if (arg == "--answer" &&
                   (strcmp(value, "ok") == 0 || strcmp(value, "cancel") == 0)) {
            o->answerOk = strcmp(value, "ok") == 0;
        } else {
            *error = "bad option: " + arg + " " + value;
            return false;
        }
    }
    // Checked only after the whole line is parsed, so the order of the two flags does not matter.
    if (o->check && o->repair) {
        *error = "--check and --repair do not go together: --check changes nothing";
        return false;
    }
    return true;
}
