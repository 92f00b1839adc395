#include "sys/staging_path.h"

#include "platform/codepage.h"
#include "platform/fs.h"

#include <cstdint>
#include <cstdio>

namespace {

// Staging names: "~lks" and eight hex digits, or, where that does not fit,
// "~" and as many hex digits as the target's own name is long less one.
constexpr char kStagingPrefix[] = "~lks";
constexpr size_t kStagingDigits = 8;
constexpr size_t kMaxPathLength = platform::kMaxPath - 1;  // without the NUL

// FNV-1a: the same target gets the same staging name in every run, so the
// one an interrupted run left is found and replaced.
// A further name goes on hashing the count's bytes after the name's.
uint32_t NameHash(const std::string& name, unsigned another) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    for (; another != 0; another >>= 8) {
        hash = (hash ^ (another & 0xffu)) * 16777619u;
    }
    return hash;
}

}  // namespace

std::string StagingPathFor(const std::string& target, unsigned another) {
    size_t cut = platform::FindLastChar(target, '\\');
    if (cut == std::string::npos) {
        return std::string();
    }
    std::string folder = target.substr(0, cut + 1);
    std::string name = target.substr(cut + 1);
    char digits[16];
    snprintf(digits, sizeof digits, "%08x", NameHash(name, another));
    std::string staged = folder + kStagingPrefix + std::string(digits, kStagingDigits);
    if (staged.size() <= kMaxPathLength) {
        return staged;
    }
    // As long as the target itself: it fits wherever the target fits.
    if (name.size() < 2 || target.size() > kMaxPathLength) {
        return std::string();
    }
    size_t count = name.size() - 1;
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[i % kStagingDigits];
    }
    return folder + "~" + hex;
}

std::string StagingNameFor(const std::string& folderPath, const std::string& name,
                           unsigned another) {
    std::string staged = StagingPathFor(folderPath + "\\" + name, another);
    size_t cut = platform::FindLastChar(staged, '\\');
    return cut == std::string::npos ? std::string() : staged.substr(cut + 1);
}
