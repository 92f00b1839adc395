// Applying arbitrary bytes as a delta to a fixed base: whatever the delta
// says, the applier reads and writes only within the sizes it checked, and
// on Applied the result holds exactly the header's result size (and the
// stamp the header carries, if any).
#include "platform/fs.h"
#include "sys/delta_format.h"
#include "sys/delta_patch.h"
#include "sys/file_helpers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t kBaseSize = 4096;
constexpr uint64_t kMaxResult = 1 << 20;

struct Paths {
    std::string dir, base, delta, out;
};

const Paths& GetPaths() {
    static const Paths paths = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lks-delta-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            std::abort();
        }
        Paths p{buffer.data(), "", "", ""};
        p.base = p.dir + "/base";
        p.delta = p.dir + "/delta";
        p.out = p.dir + "/out";
        // The base of the seed deltas: bytes 0, 1, 2, ... 255, 0, 1, ...
        FILE* f = std::fopen(p.base.c_str(), "wb");
        for (size_t i = 0; i < kBaseSize; ++i) {
            std::fputc(static_cast<int>(i & 0xFF), f);
        }
        std::fclose(f);
        return p;
    }();
    return paths;
}

void Remove() {
    const Paths& p = GetPaths();
    std::remove(p.base.c_str());
    std::remove(p.delta.c_str());
    std::remove(p.out.c_str());
    rmdir(p.dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetPaths();
    std::atexit(Remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = GetPaths();
    FILE* f = std::fopen(p.delta.c_str(), "wb");
    if (!f) {
        std::abort();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    platform::File base, delta, out;
    if (!base.Open(p.base.c_str(), platform::File::Mode::ReadDenyWrite) ||
        !delta.Open(p.delta.c_str(), platform::File::Mode::ReadDenyWrite) ||
        !out.Open(p.out.c_str(), platform::File::Mode::CreateAlways)) {
        std::abort();
    }
    uint64_t shown = 0;
    DeltaStamp stamp;
    DeltaApply outcome = ApplyDelta(
        delta, base, out, kMaxResult, [&](const void*, size_t n) { shown += n; }, &stamp);
    if (shown > kMaxResult) {
        std::abort();
    }
    if (outcome == DeltaApply::Applied) {
        delta::Header header;
        uint8_t bytes[delta::kHeaderSize];
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = data[i];
        }
        if (!delta::ParseHeader(bytes, &header) || header.resultSize != shown) {
            std::abort();
        }
        // A stamp only from a delta that carries one, and only the
        // attributes an unpacked file may take.
        if (stamp.given != ((header.flags & delta::kFlagStamp) != 0) ||
            (stamp.attributes & ~kUnpackedFileAttributes) != 0) {
            std::abort();
        }
    }
    return 0;
}
