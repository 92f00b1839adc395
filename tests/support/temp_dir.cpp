/*
 * Creates a uniquely named scratch folder for each TempDir under the system's temporary root, and
 * removes its whole tree on destruction. It also holds small whole-file and existence helpers for
 * tests. Names join the process id with a process-wide counter, so TempDirs in one process and in
 * other test processes do not collide, and a name already taken is skipped.
 */
#include "support/temp_dir.h"

#include "platform/fs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace {

std::string TempRoot() {
#ifdef _WIN32
    char buffer[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    std::string root(buffer, n);
    // Trailing backslashes are stripped so the later root + "\\" join gives a single separator.
    while (!root.empty() && root.back() == '\\') {
        root.pop_back();
    }
    return root;
#else
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
#endif
}

// Names tried for one temporary folder.
constexpr unsigned kMaxTries = 100000;

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

TempDir::TempDir() : TempDir(TempRoot()) {}

TempDir::TempDir(const std::string& root) {
    static std::atomic<unsigned> counter{0};
    // Names taken by earlier processes are passed over; a root where no name
    // can be made at all stops the test program.
    for (unsigned tries = 0;; ++tries) {
        // For example, process 4242 with counter 0 tries root\lks-test-4242-0. The counter keeps
        // rising across failed tries and across TempDir objects.
        m_path =
            root + "\\lks-test-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++);
        if (platform::CreateDir(m_path.c_str())) {
            break;
        }
        if (tries == kMaxTries) {
            std::fprintf(stderr, "no temporary folder could be made in %s\n", root.c_str());
            std::abort();
        }
    }
}

TempDir::~TempDir() { RemoveTree(m_path); }

bool RemoveTree(const std::string& path) {
    // Success needs the removal to report success and the path to be gone afterwards.
    return platform::RemoveTree(path.c_str()) && !platform::GetAttributes(path.c_str()).exists;
}

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    FILE* f = platform::OpenStdio(path.c_str(), "rb");
    if (!f) {
        return bytes;
    }
    char buffer[65536];
    size_t n;
    // Reads in 64 KiB chunks until fread returns 0. A missing file and an empty file both give an
    // empty string.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.append(buffer, n);
    }
    fclose(f);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = platform::OpenStdio(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is evaluated first, so the stream is always closed. Its result counts because
    // buffered data is flushed there.
    return (fclose(f) == 0) && ok;
}

bool FileExists(const std::string& path) {
    platform::FileAttributes a = platform::GetAttributes(path.c_str());
    return a.exists && !a.directory;
}

bool FolderExists(const std::string& path) {
    platform::FileAttributes a = platform::GetAttributes(path.c_str());
    return a.exists && a.directory;
}

}  // namespace testsupport
