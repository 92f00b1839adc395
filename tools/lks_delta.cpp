// lks-delta: binary deltas by hand and for the benchmark.
//
//   lks-delta make OLD NEW OUT      the delta that turns OLD into NEW
//   lks-delta apply OLD DELTA OUT   rebuilds NEW from OLD and the delta
//
// Exit status: 0 done, 1 failed (with a message), 2 bad usage.
#include "platform/fs.h"
#include "sys/delta_patch.h"
#include "tools/publish/delta_maker.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// MakeDeltaFile does the work. On success the delta's size in bytes goes to stdout; on failure its
// message goes to stderr.
int Make(const char* oldPath, const char* newPath, const char* outPath) {
    uint64_t size = 0;
    std::string error;
    if (!publish::MakeDeltaFile(oldPath, newPath, outPath, &size, &error)) {
        std::fprintf(stderr, "lks-delta: %s\n", error.c_str());
        return 1;
    }
    std::printf("lks-delta: %llu bytes\n", static_cast<unsigned long long>(size));
    return 0;
}

int Apply(const char* oldPath, const char* deltaPath, const char* outPath) {
    platform::File base, deltaFile, out;
    // OLD and DELTA are opened read-only while denying writes to others, so neither can change
    // while the output is rebuilt.
    if (!base.Open(oldPath, platform::File::Mode::ReadDenyWrite) ||
        !deltaFile.Open(deltaPath, platform::File::Mode::ReadDenyWrite)) {
        std::fprintf(stderr, "lks-delta: cannot open the inputs (error %lu)\n",
                     platform::LastFileError());
        return 1;
    }
    if (!out.Open(outPath, platform::File::Mode::CreateAlways)) {
        std::fprintf(stderr, "lks-delta: cannot create %s (error %lu)\n", outPath,
                     platform::LastFileError());
        return 1;
    }
    DeltaStamp stamp;
    // UINT64_MAX is the largest value the type holds, so the size bound passed here never limits
    // the output. The default DeltaSink is used, and the stamp receives the time and attributes
    // the delta may carry.
    DeltaApply outcome = ApplyDelta(deltaFile, base, out, UINT64_MAX, DeltaSink(), &stamp);
    // Only a delta that carries a stamp sets the DOS time and attributes on OUT; failing to set
    // them counts as a write failure.
    if (outcome == DeltaApply::Applied && stamp.given &&
        !out.SetDosTimeAndAttributes(stamp.dosTime, stamp.attributes)) {
        outcome = DeltaApply::WriteFailed;
    }
    // A failed Close after a good apply is still a failure, reported as "write error" because no
    // DeltaApply outcome names it.
    if (outcome != DeltaApply::Applied || !out.Close()) {
        std::fprintf(stderr, "lks-delta: %s\n",
                     outcome == DeltaApply::Applied ? "write error" : DeltaApplyName(outcome));
        out.Close();
        // Removing OUT keeps a partly written file from passing for the rebuilt NEW.
        platform::RemoveFile(outPath);
        return 1;
    }
    return 0;
}

}  // namespace

// Exactly a verb and three paths are accepted; any other shape of command line gets the usage text
// and status 2.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        return Make(argv[2], argv[3], argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "apply") == 0) {
        return Apply(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr,
                 "usage: lks-delta make OLD NEW OUT\n"
                 "       lks-delta apply OLD DELTA OUT\n");
    return 2;
}
