// lks-publish: turns a release folder into the version folder that an update
// server serves, and writes an nginx configuration for it. What each option
// does is told by --help (kHelp below), the user's reference.
#include "platform/decimal_text.h"
#include "platform/fs.h"
#include "tools/publish/key_files.h"
#include "tools/publish/list_signer.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/nginx_config.h"
#include "tools/publish/publish_checks.h"
#include "tools/publish/publisher.h"
#include "tools/publish/secret_key.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime names these _isatty and _fileno; the macros let ReadPassword use the POSIX
// names on both systems.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Exit statuses as kHelp lists them: 1 for a refused or failed run, 2 for bad usage; 0 is success.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Every option as given on the command line. --serial and --valid-days stay text here and are
// turned into numbers by ReadCount in main, after ParseOptions has checked which options go
// together.
struct Options {
    std::string releaseDir;
    std::string serverRoot;
    std::string version;
    std::string nginxConf;
    std::string nginxRules;
    // Used only for --nginx-conf; main refuses a bad address only when that option is given.
    std::string listen = "80";
    std::string secretKey;
    std::string passwordFile;
    std::string serial;
    std::string validDays;
    std::vector<std::string> deltaFrom;
    // A non-empty generatePublic is what marks a --generate-key call; generateSecret is always set
    // with it.
    std::string generatePublic;  // --generate-key
    std::string generateSecret;
    std::string nginxFor;  // --nginx-for: the configuration only
    bool noPassword = false;
    bool namesAsIs = false;
    bool dryRun = false;
    bool help = false;
};

// A password is one line; longer ones are refused.
constexpr size_t kMaxPassword = 1024;

const char kUsage[] =
    "usage: lks-publish RELEASE-DIR SERVER-ROOT VERSION [options]\n"
    "       lks-publish --nginx-for SERVER-ROOT --nginx-conf FILE [--listen ADDRESS]\n"
    "       lks-publish --generate-key PUBLIC-FILE SECRET-FILE\n"
    "                   [--no-password | --password-file FILE]\n"
    "       lks-publish --help\n";

const char kHelp[] =
    "\n"
    "Publishes the release folder RELEASE-DIR as SERVER-ROOT/VERSION, the folder an\n"
    "update server serves for one version of the suite.\n"
    "\n"
    "VERSION is the folder that installations name (the Version their registry key\n"
    "or standalone.ini holds); they only ever read their own version's folder. Each\n"
    "new release is therefore published over the same VERSION: the folder then holds\n"
    "the new release's \"codelist.txt\", \"codelist.txt.zip\" and \"<path>.zip\" for\n"
    "each file. The new tree is built beside the served one as\n"
    "SERVER-ROOT/.VERSION.<n> and the folder is switched to it in one step (POSIX:\n"
    "VERSION is a link to the tree).\n"
    "A VERSION folder lks-publish did not make is never moved or deleted.\n"
    "\n"
    "Names. The list and the archives carry names in code page 936, the clients'\n"
    "code page. On POSIX the release's names are read as UTF-8 and converted; a name\n"
    "that is no UTF-8 or holds a character code page 936 cannot hold is refused,\n"
    "naming the file and the character. On Windows names are read as Unicode and\n"
    "converted the same way.\n"
    "\n"
    "Refused before anything is written: an empty release; a link in it; a name the\n"
    "list, a request or Windows cannot carry; a server root inside the release; a\n"
    "--serial at or below the served one. Every output is written before the switch,\n"
    "so a publish that fails leaves what is served as it was. A server root that\n"
    "other users cannot read is warned about: nginx's workers read it as another\n"
    "user.\n"
    "\n"
    "Options:\n"
    "  --delta-from OLD-RELEASE-DIR\n"
    "        An earlier release folder (repeatable). Each file that differs from the\n"
    "        file of the same path there gets a binary delta from it beside its\n"
    "        archive, \"<path>.<first 8 hex digits of the old file's MD5>.lkd\", when\n"
    "        the delta is smaller than the archive; its list line offers it. Two\n"
    "        bases whose deltas would share a name: the first named wins. Offers\n"
    "        that would make a line longer than clients read are dropped, the last\n"
    "        named first.\n"
    "  --secret-key FILE\n"
    "        Signs \"codelist.txt.zip\" with this minisign secret key (made by\n"
    "        --generate-key or minisign -G) into \"codelist.txt.zip.minisig\", with\n"
    "        the trusted comment \"lksupdate version=VERSION serial=N\".\n"
    "  --password-file FILE\n"
    "        The key's password is the first line of FILE. Without it the password\n"
    "        is the first line of standard input when that is no terminal; it is\n"
    "        never asked for on a terminal.\n"
    "  --serial N\n"
    "        The list's serial (with --secret-key). By default one more than the\n"
    "        served list's, 1 for the first. A serial at or below the served one is\n"
    "        refused: installations that recorded the served one would refuse the\n"
    "        list.\n"
    "  --valid-days N\n"
    "        The signature holds \" valid-until=<UTC time>\" N days (1 to 36500)\n"
    "        ahead.\n"
    "  --nginx-conf FILE\n"
    "        Writes a whole nginx.conf serving SERVER-ROOT on --listen's address.\n"
    "        Run it with: nginx -p PREFIX -c FILE -e PREFIX/logs/error.log\n"
    "  --nginx-rules FILE\n"
    "        Writes only the directives for a server block of one's own.\n"
    "  --listen ADDRESS\n"
    "        Where the nginx.conf listens: PORT or HOST:PORT (default 80).\n"
    "  --names-as-is\n"
    "        Takes the release's names byte for byte as code page 936, for a tree\n"
    "        whose names already are (copied from a Windows machine).\n"
    "  --dry-run\n"
    "        Checks everything a publish checks and writes nothing.\n"
    "  --nginx-for SERVER-ROOT\n"
    "        Writes only the nginx files (--nginx-conf, --nginx-rules) for a server\n"
    "        root lks-publish did not make, such as a mirror kept by\n"
    "        \"lksupdate-cli --mode server\", with the same rules as for a published\n"
    "        one.\n"
    "  --generate-key PUBLIC-FILE SECRET-FILE\n"
    "        Makes a key pair; the secret key is encrypted with the password of\n"
    "        --password-file or standard input, or not at all with --no-password.\n"
    "  --no-password\n"
    "        With --generate-key: a secret key without a password.\n"
    "  --help\n"
    "        This text.\n"
    "\n"
    "After a publish it reports the files, the archives' bytes, the deltas made\n"
    "(count and bytes against the archives they stand in for), the serial and the\n"
    "signing key.\n"
    "\n"
    "Exit status: 0 published (or, with --dry-run, would publish); 1 refused or\n"
    "failed (what is served stays as it was); 2 bad usage.\n";

// Prints the reason and the usage summary to standard error and returns the bad-usage status, so
// callers can return its result directly.
int Usage(const std::string& why) {
    fprintf(stderr, "lks-publish: %s\n%sTry lks-publish --help.\n", why.c_str(), kUsage);
    return kExitUsage;
}

// Options that take one value, with where it goes.
struct ValueOption {
    const char* name;
    // A pointer to a string member of Options, so one loop in ParseOptions stores any of these
    // values with options->*value.
    std::string Options::*value;
};

const ValueOption kValueOptions[] = {
    {"--nginx-conf", &Options::nginxConf},
    {"--nginx-rules", &Options::nginxRules},
    {"--listen", &Options::listen},
    {"--secret-key", &Options::secretKey},
    {"--password-file", &Options::passwordFile},
    {"--serial", &Options::serial},
    {"--valid-days", &Options::validDays},
    {"--nginx-for", &Options::nginxFor},
};

// Empty when the options make a call; else what is wrong, naming the option.
std::string ParseOptions(int argc, char** argv, Options* options) {
    // Operands are gathered in order and only counted and assigned after the loop, once every
    // option is known.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const ValueOption* known = nullptr;
        // Compares against every entry; the eight names are distinct, so at most one matches.
        for (const auto& option : kValueOptions) {
            if (arg == option.name) {
                known = &option;
            }
        }
        if (known) {
            // The next argument is taken as the value whatever it looks like: "--serial --dry-run"
            // stores "--dry-run" as the serial, which ReadCount later refuses. Only an absent or
            // empty value is refused here, and a repeated option keeps its last value.
            if (++i >= argc || argv[i][0] == '\0') {
                return arg + " needs a value";
            }
            options->*known->value = argv[i];
        } else if (arg == "--delta-from") {
            if (++i >= argc || argv[i][0] == '\0') {
                return arg + " needs a folder";
            }
            // Each --delta-from adds a folder, keeping their order, which the help text makes
            // decide which base wins a shared delta name.
            options->deltaFrom.push_back(argv[i]);
        } else if (arg == "--no-password") {
            options->noPassword = true;
        } else if (arg == "--names-as-is") {
            options->namesAsIs = true;
        } else if (arg == "--dry-run") {
            options->dryRun = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--generate-key") {
            // Both following arguments must exist and be non-empty; they are consumed here so
            // neither becomes an operand.
            if (i + 2 >= argc || argv[i + 1][0] == '\0' || argv[i + 2][0] == '\0') {
                return arg + " needs a public and a secret key file";
            }
            options->generatePublic = argv[++i];
            options->generateSecret = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option \"" + publish::Printable(arg) + "\"";
        } else {
            positional.push_back(arg);
        }
    }
    // With --help nothing else is checked. The loop still returns early on an earlier fault:
    // "--bogus --help" reports the unknown option, while "--help --bogus" sets help before
    // failing, and main then prints the help.
    if (options->help) {
        return std::string();
    }
    bool signs = !options->secretKey.empty();
    // A key-pair call refuses the signing options, --nginx-for, any operand, and --no-password
    // together with a password file, since it only reads a password and writes two files.
    if (!options->generatePublic.empty()) {
        // Making a key pair is all such a call does.
        const std::pair<const char*, bool> others[] = {
            {"--secret-key", signs},
            {"--serial", !options->serial.empty()},
            {"--valid-days", !options->validDays.empty()},
            {"--nginx-for", !options->nginxFor.empty()},
        };
        for (const auto& other : others) {
            if (other.second) {
                return std::string(other.first) + " does not go with --generate-key";
            }
        }
        if (!positional.empty()) {
            return "--generate-key takes no release folder";
        }
        if (options->noPassword && !options->passwordFile.empty()) {
            return "--no-password does not go with --password-file";
        }
        return std::string();
    }
    // Past this point the call publishes or writes nginx files, where --no-password means nothing,
    // so it is a usage error.
    if (options->noPassword) {
        return "--no-password goes only with --generate-key";
    }
    // Without --secret-key nothing is signed, so the password, serial and validity options would
    // be ignored; they are refused instead.
    if (!signs) {
        const std::pair<const char*, const std::string*> needKey[] = {
            {"--password-file", &options->passwordFile},
            {"--serial", &options->serial},
            {"--valid-days", &options->validDays},
        };
        for (const auto& option : needKey) {
            if (!option.second->empty()) {
                return std::string(option.first) + " needs --secret-key";
            }
        }
    }
    // An --nginx-for call takes no operands and none of the publishing options. This runs after
    // the key rule above, so a stray --serial there is reported as needing --secret-key.
    if (!options->nginxFor.empty()) {
        if (!positional.empty() || signs || !options->deltaFrom.empty() || options->dryRun ||
            options->namesAsIs) {
            return "--nginx-for writes the nginx files only: it takes --nginx-conf, "
                   "--nginx-rules and --listen";
        }
        if (options->nginxConf.empty() && options->nginxRules.empty()) {
            return "--nginx-for needs --nginx-conf or --nginx-rules";
        }
        // serverRoot is where WriteNginxOnly and NginxOutputs look, so the --nginx-for folder is
        // copied there.
        options->serverRoot = options->nginxFor;
        return std::string();
    }
    // Example: "lks-publish rel root" is refused with "(2 given)".
    if (positional.size() != 3) {
        return "give RELEASE-DIR SERVER-ROOT VERSION (" + std::to_string(positional.size()) +
               " given)";
    }
    options->releaseDir = positional[0];
    options->serverRoot = positional[1];
    options->version = positional[2];
    return std::string();
}

// The nginx files that `options` ask for, with their texts; false after a
// message.
bool NginxOutputs(const Options& options, std::vector<publish::PublishOutput>* outputs) {
    // The server-block rules are added without looking at the root; only the whole nginx.conf
    // needs the absolute root checked below.
    if (!options.nginxRules.empty()) {
        outputs->push_back({options.nginxRules, publish::NginxServerRules()});
    }
    if (options.nginxConf.empty()) {
        return true;
    }
    std::vector<char> buffer(4096);
    std::string root;
    // The root goes into nginx.conf as the full path GetFullPath writes into a 4096-byte buffer.
    // When that call fails, root stays empty and is passed on as such for NginxRootRefusal to
    // judge.
    if (platform::GetFullPath(options.serverRoot.c_str(), buffer.data(), buffer.size())) {
        root = buffer.data();
    }
    std::string why = publish::NginxRootRefusal(root);
    if (!why.empty()) {
        fprintf(stderr, "lks-publish: the server root %s %s\n", publish::Printable(root).c_str(),
                why.c_str());
        return false;
    }
    outputs->push_back({options.nginxConf, publish::NginxConf(options.listen, root)});
    return true;
}

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        fprintf(stderr, "lks-publish: warning: %s\n", warning.c_str());
    }
}

// What keeps nginx's workers from the tree, said once with why it matters.
void PrintUnreadable(const std::vector<std::string>& unreadable) {
    // Nothing is printed when the list is empty; otherwise each item comes as a warning, followed
    // by one line on why it matters.
    if (unreadable.empty()) {
        return;
    }
    PrintWarnings(unreadable);
    fprintf(stderr,
            "lks-publish: warning: nginx started as root reads the tree as another user (its "
            "workers'), and answers 403 for what that user cannot read\n");
}

// --nginx-for: the configuration of a server root the publisher did not make.
int WriteNginxOnly(const Options& options) {
    // The root is only checked to be an existing folder; nothing is built or switched in this
    // mode.
    platform::FileAttributes root = platform::GetAttributes(options.serverRoot.c_str());
    if (!root.exists || !root.directory) {
        fprintf(stderr, "lks-publish: the server root %s is no folder\n",
                publish::Printable(options.serverRoot).c_str());
        return kExitFailed;
    }
    std::vector<publish::PublishOutput> outputs;
    std::string error;
    if (!NginxOutputs(options, &outputs)) {
        return kExitFailed;
    }
    // All outputs are written before the readability check, so its warnings follow a successful
    // write. OthersCannotRead's return value is not used, only the list it fills.
    if (!publish::WriteOutputs(outputs, &error)) {
        fprintf(stderr, "lks-publish: %s\n", error.c_str());
        return kExitFailed;
    }
    std::vector<std::string> unreadable;
    publish::OthersCannotRead(options.serverRoot, &unreadable);
    PrintUnreadable(unreadable);
    // One line per written file goes to standard output, unlike the warnings on standard error.
    for (const auto& output : outputs) {
        printf("lks-publish: wrote %s for the server root %s\n",
               publish::Printable(output.path).c_str(),
               publish::Printable(options.serverRoot).c_str());
    }
    return 0;
}

// A plain decimal of at most 20 digits from `min` to `max`.
bool ReadCount(const std::string& text, unsigned long long min, unsigned long long max,
               unsigned long long* value) {
    // Longer text is refused without parsing: UINT64_MAX, 18446744073709551615, has 20 digits.
    // ParseDecimal gets `max`, and the lower bound is checked here: "--valid-days 0" gives 0,
    // below 1, so false.
    std::optional<uint64_t> count =
        text.size() <= 20 ? platform::ParseDecimal(text, max) : std::nullopt;
    if (!count || *count < min) {
        return false;
    }
    *value = *count;
    return true;
}

// The password: the first line of --password-file, or of standard input
// when that is no terminal. False after a message.
bool ReadPassword(const Options& options, std::string* password) {
    std::string text;
    // A password file is read with kMaxPassword as its limit; any later lines are dropped below.
    if (!options.passwordFile.empty()) {
        std::string error;
        if (!publish::ReadSmallFile(options.passwordFile, kMaxPassword, &text, &error)) {
            fprintf(stderr, "lks-publish: %s\n", error.c_str());
            return false;
        }
    } else if (isatty(fileno(stdin))) {
        fprintf(stderr,
                "lks-publish: the key needs a password: give --password-file FILE or pass it "
                "on standard input\n");
        return false;
    } else {
        int c;
        // Reads up to the first newline or end of input. The size test lets one byte past the
        // limit in, which tells an overlong line apart: at 1024 bytes the loop still reads, so a
        // newline ends a 1024-byte password, while a 1025th byte makes the check below fail.
        while ((c = getchar()) != EOF && c != '\n' && text.size() <= kMaxPassword) {
            text += static_cast<char>(c);
        }
        if (text.size() > kMaxPassword) {
            fprintf(stderr, "lks-publish: the password is longer than %lu bytes\n",
                    static_cast<unsigned long>(kMaxPassword));
            return false;
        }
    }
    // Keeps the first line. For standard input no newline is left, so find gives npos and the
    // whole text is kept.
    text = text.substr(0, text.find('\n'));
    // Drops the CR of a CR LF line, so a password file written on Windows gives the same password.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    *password = text;
    return true;
}

int GenerateKeyPair(const Options& options) {
    std::string password;
    if (!options.noPassword) {
        if (!ReadPassword(options, &password)) {
            return kExitFailed;
        }
        // An empty password is refused; a key without one has to be asked for with --no-password.
        if (password.empty()) {
            fprintf(stderr,
                    "lks-publish: the password is empty (--no-password makes a key "
                    "without one)\n");
            return kExitFailed;
        }
    }
    publish::SecretKey key;
    MinisignPublicKey publicKey;
    publish::GenerateKey(&key, &publicKey);
    // The flag says whether to encrypt with the password. An empty result is treated as failure.
    std::string secretText = publish::FormatSecretKey(key, !options.noPassword, password);
    std::string error;
    if (secretText.empty()) {
        fprintf(stderr, "lks-publish: cannot encrypt the secret key (out of memory?)\n");
        return kExitFailed;
    }
    // The secret key is written first. If the public key then cannot be written, RemoveFile is
    // called on the secret file, so a failed call does not end with a lone secret key.
    if (!publish::WriteNewFile(options.generateSecret, secretText, true, &error)) {
        fprintf(stderr, "lks-publish: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!publish::WriteNewFile(options.generatePublic, FormatMinisignPublicKey(publicKey), false,
                               &error)) {
        fprintf(stderr, "lks-publish: %s\n", error.c_str());
        platform::RemoveFile(options.generateSecret.c_str());
        return kExitFailed;
    }
    printf("lks-publish: key %s made: public key %s, secret key %s\n",
           MinisignKeyIdHex(publicKey.keyId).c_str(),
           publish::Printable(options.generatePublic).c_str(),
           publish::Printable(options.generateSecret).c_str());
    return 0;
}

// Reads and, when it is encrypted, decrypts the key of --secret-key. False
// after a message.
bool LoadKey(const Options& options, publish::SecretKey* key) {
    std::string text, error;
    if (!publish::ReadSmallFile(options.secretKey, publish::kMaxSecretKeyText, &text, &error)) {
        fprintf(stderr, "lks-publish: %s\n", error.c_str());
        return false;
    }
    std::string password;
    // A password is read only when the key text asks for one, so an unencrypted key also works
    // from a terminal without --password-file.
    if (publish::SecretKeyNeedsPassword(text) && !ReadPassword(options, &password)) {
        return false;
    }
    if (!publish::LoadSecretKey(text, password, key, &error)) {
        fprintf(stderr, "lks-publish: the secret key %s %s\n",
                publish::Printable(options.secretKey).c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

// "12.3 MB"-style sizes for the report, with the exact byte count.
std::string Bytes(uint64_t bytes) {
    // Below 10 KiB only the count is printed; from there on a MiB figure with one decimal follows
    // it. For example, 15,728,640 bytes prints "15728640 bytes (15.0 MiB)", and 9,000 prints "9000
    // bytes".
    char text[64];
    if (bytes < 10 * 1024) {
        snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        snprintf(text, sizeof text, "%llu bytes (%.1f MiB)", static_cast<unsigned long long>(bytes),
                 static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

void PrintReport(const Options& options, const publish::PublishResult& result,
                 const publish::SecretKey* key,
                 const std::vector<publish::PublishOutput>& outputs) {
    const publish::TreeStats& stats = result.stats;
    // A dry run prints no byte figures, only the file count and the version path, with a note that
    // nothing was written.
    if (options.dryRun) {
        printf("lks-publish: dry run: %lu files would be published as %s; nothing was written\n",
               static_cast<unsigned long>(result.fileCount),
               publish::Printable(result.versionPath).c_str());
    } else {
        printf("lks-publish: %lu files published as %s\n",
               static_cast<unsigned long>(result.fileCount),
               publish::Printable(result.versionPath).c_str());
        printf("  archives: %s\n", Bytes(stats.archiveBytes).c_str());
        // The delta line appears whenever --delta-from was given, even if no delta came of it.
        if (!options.deltaFrom.empty()) {
            printf("  deltas:   %lu, %s, standing in for archives of %s",
                   static_cast<unsigned long>(stats.deltaCount), Bytes(stats.deltaBytes).c_str(),
                   Bytes(stats.replacedArchiveBytes).c_str());
            // Guards the division: with no replaced archives the share is left out. For example,
            // 2,000 delta bytes for 10,000 archive bytes prints ", 20.0% of them".
            if (stats.replacedArchiveBytes > 0) {
                printf(", %.1f%% of them", 100.0 * static_cast<double>(stats.deltaBytes) /
                                               static_cast<double>(stats.replacedArchiveBytes));
            }
            printf("\n");
        }
    }
    // A serial in the result is printed with the id of the key passed in; otherwise the list is
    // reported unsigned.
    if (result.serial) {
        printf("  list:     serial %llu, signed by key %s\n",
               static_cast<unsigned long long>(*result.serial),
               MinisignKeyIdHex(key->keyId).c_str());
    } else {
        printf("  list:     unsigned\n");
    }
    for (const auto& output : outputs) {
        printf("  nginx:    %s\n", publish::Printable(output.path).c_str());
    }
}

int main(int argc, char** argv) {
    Options options;
    // ParseOptions fills `options` even when it returns an error, so --help is honoured before the
    // error is looked at.
    std::string usageError = ParseOptions(argc, argv, &options);
    if (options.help) {
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
    }
    if (!usageError.empty()) {
        return Usage(usageError);
    }
    // A key-pair call ends here, before --serial or --valid-days are parsed; ParseOptions has
    // already refused them with --generate-key.
    if (!options.generatePublic.empty()) {
        return GenerateKeyPair(options);
    }
    unsigned long long serial = 0, validDays = 0;
    // Numbers are checked only after the option combinations, so a bad value gets bad-usage
    // status, exit 2, before any file is read.
    if (!options.serial.empty() && !ReadCount(options.serial, 1, UINT64_MAX, &serial)) {
        return Usage("--serial takes a whole number from 1");
    }
    if (!options.validDays.empty() &&
        !ReadCount(options.validDays, 1, publish::kMaxValidDays, &validDays)) {
        return Usage("--valid-days takes 1 to " + std::to_string(publish::kMaxValidDays));
    }
    // The address is always judged but refused only when an nginx.conf is to be written;
    // --nginx-rules alone does not use it.
    std::string why = publish::NginxListenRefusal(options.listen);
    if (!options.nginxConf.empty() && !why.empty()) {
        return Usage("--listen \"" + publish::Printable(options.listen) + "\" " + why);
    }
    // The --nginx-for path runs before any key is loaded; ParseOptions made sure no key was given
    // with it.
    if (!options.nginxFor.empty()) {
        return WriteNginxOnly(options);
    }
    publish::SecretKey key;
    publish::ListSigning signing;
    // Signing settings are filled only when a key is given. Without --serial the serial stays
    // empty, so the default applies; validDays 0 means no end.
    if (!options.secretKey.empty()) {
        if (!LoadKey(options, &key)) {
            return kExitFailed;
        }
        signing.key = &key;
        if (!options.serial.empty()) {
            signing.serial = serial;
        }
        signing.validDays = static_cast<int>(validDays);
        // The clock is read once here and is the base of any valid-until.
        signing.now = static_cast<int64_t>(std::time(nullptr));
    }
    publish::PublishSettings settings;
    settings.names = options.namesAsIs ? publish::NameBytes::AsIs : publish::NameBytes::Convert;
    settings.dryRun = options.dryRun;
    // The nginx texts are made before Publish and handed in through settings, so a refused server
    // root stops the run before any publish work.
    if (!NginxOutputs(options, &settings.outputs)) {
        return kExitFailed;
    }
    publish::PublishResult result;
    std::string error;
    // The signing settings are passed only when a key was loaded, and null otherwise.
    if (!publish::Publish(options.releaseDir, options.serverRoot, options.version, &result, &error,
                          nullptr, signing.key ? &signing : nullptr, options.deltaFrom, settings)) {
        fprintf(stderr, "lks-publish: %s\n", error.c_str());
        return kExitFailed;
    }
    // Warnings are printed only after a successful publish, before the report.
    PrintWarnings(result.warnings);
    PrintUnreadable(result.unreadable);
    PrintReport(options, result, signing.key, settings.outputs);
    return 0;
}
