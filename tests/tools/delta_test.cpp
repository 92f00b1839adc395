// Binary deltas: what the maker makes, the applier rebuilds byte for byte
// (and shows to its sink); a delta that lies about its sizes or controls is
// refused without a read or write out of bounds.
#include "engine/checks/sha256.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "sys/delta_format.h"
#include "sys/delta_patch.h"
#include "tools/publish/delta_maker.h"
#include "tools/publish/delta_match.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// `base` with bytes inserted, removed and changed here and there.
Bytes Edited(const Bytes& base, uint32_t seed, int edits) {
    std::mt19937 random(seed);
    Bytes out = base;
    for (int i = 0; i < edits && !out.empty(); ++i) {
        size_t at = random() % out.size();
        switch (random() % 3) {
            case 0: {
                Bytes fresh = RandomBytes(1 + random() % 64, random());
                out.insert(out.begin() + static_cast<long>(at), fresh.begin(), fresh.end());
                break;
            }
            case 1:
                out.erase(
                    out.begin() + static_cast<long>(at),
                    out.begin() + static_cast<long>(std::min(out.size(), at + random() % 64)));
                break;
            default: out[at] = static_cast<uint8_t>(out[at] + 1 + random() % 255); break;
        }
    }
    return out;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Applied {
    DeltaApply outcome;
    std::string result;
    std::string shown;  // what the sink saw
};

Applied Apply(const TempDir& dir, const Bytes& base, const Bytes& delta,
              uint64_t maxResult = UINT64_MAX, DeltaStamp* stamp = nullptr) {
    testsupport::WriteFileBytes(dir / "base", Text(base));
    testsupport::WriteFileBytes(dir / "delta", Text(delta));
    platform::File baseFile, deltaFile, out;
    EXPECT_TRUE(baseFile.Open((dir / "base").c_str(), platform::File::Mode::ReadDenyWrite));
    EXPECT_TRUE(deltaFile.Open((dir / "delta").c_str(), platform::File::Mode::ReadDenyWrite));
    EXPECT_TRUE(out.Open((dir / "out").c_str(), platform::File::Mode::CreateAlways));
    Applied applied;
    applied.outcome = ApplyDelta(
        deltaFile, baseFile, out, maxResult,
        [&](const void* d, size_t n) { applied.shown.append(static_cast<const char*>(d), n); },
        stamp);
    out.Close();
    applied.result = testsupport::ReadFileBytes(dir / "out");
    return applied;
}

// The bytes of this test program (a real executable), at most `limit` of them.
Bytes OwnExecutable(size_t limit) {
    std::vector<std::string> argv = ::testing::internal::GetArgvs();
    std::string bytes = testsupport::ReadFileBytes(argv.at(0));
    if (bytes.empty()) {
        bytes = testsupport::ReadFileBytes(argv.at(0) + ".exe");
    }
    bytes.resize(std::min(bytes.size(), limit));
    return Bytes(bytes.begin(), bytes.end());
}

// A PE-like image of `size` bytes: "MZ", then `shift` zero bytes, then
// calls (E8 + displacement) every 8 bytes to byte 8, which does not move.
Bytes CallsTo(size_t size, size_t shift) {
    Bytes out(size + shift, 0);
    out[0] = 'M';
    out[1] = 'Z';
    for (size_t at = 16 + shift; at + 5 <= out.size(); at += 8) {
        uint32_t displacement = static_cast<uint32_t>(8 - (at + 5));
        out[at] = 0xE8;
        std::memcpy(&out[at + 1], &displacement, 4);
    }
    return out;
}

struct RoundTrip {
    const char* name;
    std::function<Bytes()> base;
    std::function<Bytes(const Bytes&)> result;
    double maxShare;  // the delta's size at most this share of the result's (+ 200 bytes)
};

std::ostream& operator<<(std::ostream& os, const RoundTrip& c) { return os << c.name; }

const RoundTrip kRoundTrips[] = {
    {"EmptyBoth", [] { return Bytes(); }, [](const Bytes&) { return Bytes(); }, 0},
    {"EmptyBase", [] { return Bytes(); }, [](const Bytes&) { return RandomBytes(5000, 1); }, 1.01},
    {"EmptyResult", [] { return RandomBytes(5000, 2); }, [](const Bytes&) { return Bytes(); }, 0},
    {"Identical", [] { return RandomBytes(100000, 3); }, [](const Bytes& b) { return b; }, 0.01},
    {"RandomEdits", [] { return RandomBytes(300000, 4); },
     [](const Bytes& b) { return Edited(b, 5, 300); }, 0.1},
    {"ZeroRuns", [] { return Bytes(200000, 0); }, [](const Bytes& b) { return Edited(b, 6, 50); },
     0.05},
    // A real executable and a copy edited as a new build edits one (through
    // the x86 filter: this test program is x86 code).
    {"ExecutableEdited", [] { return OwnExecutable(6 << 20); },
     [](const Bytes& b) { return Edited(b, 7, 2000); }, 0.05},
    // Calls to one target from code shifted by an insertion, across many
    // filter blocks: filtered, every call's bytes stay as they were.
    {"ShiftedCalls", [] { return CallsTo(300000, 0); },
     [](const Bytes& b) { return CallsTo(b.size(), 777); }, 0.002},
};

class DeltaRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DeltaRoundTripTest, RebuildsTheResultAndShowsItToTheSink) {
    TempDir dir;
    Bytes base = GetParam().base();
    Bytes result = GetParam().result(base);
    Bytes delta = publish::MakeDelta(base.data(), base.size(), result.data(), result.size());
    EXPECT_LE(delta.size(), GetParam().maxShare * result.size() + 200);
    Applied applied = Apply(dir, base, delta);
    ASSERT_EQ(applied.outcome, DeltaApply::Applied);
    EXPECT_TRUE(applied.result == Text(result));
    EXPECT_TRUE(applied.shown == Text(result));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param) { return std::string(param.param.name); });

// A delta made of the given uncompressed streams, with the header's sizes
// taken from them unless `edit` changes the header afterwards.
Bytes Assemble(uint64_t baseSize, const Bytes& control, const Bytes& diff, const Bytes& extra,
               const std::function<void(delta::Header&)>& edit = nullptr) {
    delta::Header header;
    header.baseSize = baseSize;
    header.resultSize = diff.size() + extra.size();
    const Bytes* raw[] = {&control, &diff, &extra};
    Bytes packed[3];
    for (int s = 0; s < 3; ++s) {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        options.dict_size = delta::kMinDictionary;
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        packed[s].resize(raw[s]->size() * 2 + 64);
        size_t used = 0;
        EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, raw[s]->data(), raw[s]->size(),
                                         packed[s].data(), &used, packed[s].size()),
                  LZMA_OK);
        packed[s].resize(used);
        header.streams[s].dictionary = delta::kMinDictionary;
        header.streams[s].packed = used;
        header.streams[s].size = raw[s]->size();
    }
    if (edit) {
        edit(header);
    }
    uint8_t bytes[delta::kHeaderSize];
    delta::FormatHeader(header, bytes);
    Bytes out(bytes, bytes + sizeof bytes);
    if (header.flags & delta::kFlagStamp) {
        uint8_t stamp[delta::kStampSize];
        delta::FormatStamp(header, stamp);
        out.insert(out.end(), stamp, stamp + sizeof stamp);
    }
    for (const auto& p : packed) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Control(std::initializer_list<int64_t> triples) {
    Bytes out;
    int i = 0;
    for (int64_t v : triples) {
        uint8_t bytes[delta::kMaxVarint];
        uint64_t value = i++ % 3 == 2 ? delta::Zigzag(v) : static_cast<uint64_t>(v);
        out.insert(out.end(), bytes, bytes + delta::PutVarint(value, bytes));
    }
    return out;
}

struct Hostile {
    const char* name;
    std::function<Bytes()> delta;  // applied to a base of 100 bytes
    DeltaApply outcome;
};

std::ostream& operator<<(std::ostream& os, const Hostile& c) { return os << c.name; }

const Bytes kTen(10, 1);

const Hostile kHostile[] = {
    {"WellFormed",
     [] {
         return Assemble(100, Control({10, 10, 5}), kTen, kTen);
     },
     DeltaApply::Applied},
    {"Empty", [] { return Bytes(); }, DeltaApply::Malformed},
    {"WrongMagic",
     [] {
         Bytes d = Assemble(100, Control({10, 0, 0}), kTen, {});
         d[0] = 'X';
         return d;
     },
     DeltaApply::Malformed},
    {"TrailingByte",
     [] {
         Bytes d = Assemble(100, Control({10, 0, 0}), kTen, {});
         d.push_back(0);
         return d;
     },
     DeltaApply::Malformed},
    {"Truncated",
     [] {
         Bytes d = Assemble(100, Control({10, 0, 0}), kTen, {});
         d.pop_back();
         return d;
     },
     DeltaApply::Malformed},
    {"OtherBase",
     [] {
         return Assemble(99, Control({10, 0, 0}), kTen, {});
     },
     DeltaApply::WrongBase},
    {"AddPastTheBase",
     [] {
         return Assemble(100, Control({50, 0, 60, 10, 0, 0}), Bytes(60, 0), {});
     },
     DeltaApply::Malformed},
    {"SeekBeforeTheBase",
     [] {
         return Assemble(100, Control({5, 0, -6, 5, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"SeekPastTheBase",
     [] {
         return Assemble(100, Control({5, 0, 96, 5, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"SeekAtTheMostNegative",
     [] {
         return Assemble(100, Control({5, 0, INT64_MIN, 5, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"AddPastTheResult",
     [] {
         return Assemble(100, Control({11, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"ExtraPastTheResult",
     [] {
         return Assemble(100, Control({5, 6, 0}), Bytes(5, 0), Bytes(5, 0));
     },
     DeltaApply::Malformed},
    {"HugeAddDoesNotWrap",
     [] {
         return Assemble(100, Control({5, 0, 0, -1, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"EmptyEntryAfterTheFirst",
     [] {
         return Assemble(100, Control({0, 0, 5, 5, 0, 0, 0, 0, 1, 5, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"ControlEndsMidNumber",
     [] {
         Bytes control = Control({10, 0});
         control.push_back(0x80);
         return Assemble(100, control, kTen, {});
     },
     DeltaApply::Malformed},
    // The difference stream holds 10 bytes, the controls use 5.
    {"ResultShortOfItsSize",
     [] {
         return Assemble(100, Control({5, 0, 0}), kTen, {});
     },
     DeltaApply::Malformed},
    {"StreamDecodesToMoreThanDeclared",
     [] {
         return Assemble(100, Control({5, 0, 0}), kTen, {}, [](delta::Header& h) {
             h.streams[delta::kDiff].size = 5;
             h.resultSize = 5;
         });
     },
     DeltaApply::Malformed},
    {"StreamDecodesToLessThanDeclared",
     [] {
         return Assemble(100, Control({12, 0, 0}), kTen, {}, [](delta::Header& h) {
             h.streams[delta::kDiff].size = 12;
             h.resultSize = 12;
         });
     },
     DeltaApply::Malformed},
    {"UnknownFlag",
     [] {
         return Assemble(100, Control({10, 0, 0}), kTen, {}, [](delta::Header& h) { h.flags = 4; });
     },
     DeltaApply::Malformed},
    {"StampedWithAFolderAttribute",
     [] {
         return Assemble(100, Control({10, 0, 0}), kTen, {}, [](delta::Header& h) {
             h.flags = delta::kFlagStamp;
             h.attributes = 0x10;
         });
     },
     DeltaApply::Malformed},
    {"StampCutShort",
     [] {
         Bytes d = Assemble(100, Control({10, 0, 0}), kTen, {},
                            [](delta::Header& h) { h.flags = delta::kFlagStamp; });
         d.resize(delta::kHeaderSize + 4);
         return d;
     },
     DeltaApply::Malformed},
    {"DictionaryTooLarge",
     [] {
         return Assemble(100, Control({10, 0, 0}), kTen, {}, [](delta::Header& h) {
             h.streams[delta::kDiff].dictionary = delta::kMaxDictionary + 1;
         });
     },
     DeltaApply::Malformed},
    {"SizesThatWouldOverflow",
     [] {
         return Assemble(100, Control({10, 0, 0}), kTen, {}, [](delta::Header& h) {
             h.streams[delta::kExtra].size = UINT64_MAX - 5;
             h.resultSize = 4;
         });
     },
     DeltaApply::Malformed},
};

// One index matched at a higher gain, a lower one, then the higher again:
// each rebuilds the result, the higher makes fewer entries, and nothing of
// one run leaks into the next.
TEST(DeltaMatcherTest, EachGainOnOneIndexRebuildsTheResult) {
    TempDir dir;
    Bytes base = RandomBytes(200000, 8);
    Bytes result = Edited(base, 9, 4000);
    publish::DeltaMatcher matcher(base.data(), base.size(), result.data(), result.size());
    publish::DeltaStreams streams[3];
    const int64_t gains[3] = {40, publish::kDefaultMinGain, 40};
    for (int i = 0; i < 3; ++i) {
        matcher.Match(gains[i], &streams[i]);
        Applied applied =
            Apply(dir, base,
                  Assemble(base.size(), streams[i].control, streams[i].diff, streams[i].extra));
        ASSERT_EQ(applied.outcome, DeltaApply::Applied) << "gain " << gains[i];
        EXPECT_TRUE(applied.result == Text(result)) << "gain " << gains[i];
    }
    EXPECT_LT(streams[0].control.size(), streams[1].control.size());
    EXPECT_TRUE(streams[2].control == streams[0].control);
    EXPECT_TRUE(streams[2].diff == streams[0].diff);
    EXPECT_TRUE(streams[2].extra == streams[0].extra);
}

// Bytes drawn from opcodes and the top bytes at the edges of the range, so
// that calls overlap each other's displacements and the block's end.
TEST(DeltaX86FilterTest, DecodeUndoesEncode) {
    const uint8_t alphabet[] = {0xE8, 0xE9, 0xFE, 0xFF, 0x00, 0x01, 0x02, 0x7F};
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        Bytes data(1 + random() % 64);
        for (auto& b : data) {
            b = alphabet[random() % sizeof alphabet];
        }
        Bytes filtered = data;
        uint64_t position = random() % 100000;
        delta::X86Filter(filtered.data(), filtered.size(), position, delta::FilterWay::Encode);
        Bytes back = filtered;
        delta::X86Filter(back.data(), back.size(), position, delta::FilterWay::Decode);
        ASSERT_TRUE(back == data) << "round " << round;
    }
}

TEST(DeltaX86FilterTest, OneTargetGivesTheSameBytesFromAnyPlace) {
    Bytes near = CallsTo(1000, 0), far = CallsTo(1000, 40);
    delta::X86Filter(near.data(), near.size(), 0, delta::FilterWay::Encode);
    delta::X86Filter(far.data(), far.size(), 0, delta::FilterWay::Encode);
    EXPECT_TRUE(Bytes(near.begin() + 16, near.end()) == Bytes(far.begin() + 56, far.end()));
}

class HostileDeltaTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileDeltaTest, IsRefused) {
    TempDir dir;
    Applied applied = Apply(dir, RandomBytes(100, 9), GetParam().delta());
    EXPECT_EQ(applied.outcome, GetParam().outcome) << DeltaApplyName(applied.outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDeltaTest, ::testing::ValuesIn(kHostile),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DeltaApplyTest, RefusesAResultLargerThanAllowedBeforeWriting) {
    TempDir dir;
    Bytes base = RandomBytes(1000, 10);
    Bytes result = Edited(base, 11, 5);
    Bytes delta = publish::MakeDelta(base.data(), base.size(), result.data(), result.size());
    Applied applied = Apply(dir, base, delta, result.size() - 1);
    EXPECT_EQ(applied.outcome, DeltaApply::TooLarge);
    EXPECT_TRUE(applied.result.empty());
    EXPECT_EQ(Apply(dir, base, delta, result.size()).outcome, DeltaApply::Applied);
}

// The bytes this process has read through read calls so far (Linux's own
// count); 0 where the system keeps none.
uint64_t BytesReadByThisProcess() {
#ifdef __linux__
    std::string io = testsupport::ReadFileBytes("/proc/self/io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
#else
    return 0;
#endif
}

// Controls that step to and fro between base blocks, one result byte a
// step: through the x86 filter, a block read for each byte would cost the
// whole block. Across one block edge the applier holds both blocks and
// rebuilds the result; around more blocks than it holds it refuses before
// it has read more than a few times the base and the result.
TEST(DeltaApplyTest, ControlsSteppingBetweenBlocksCostAFewTimesTheBaseAndResult) {
    constexpr int64_t kBlock = static_cast<int64_t>(delta::kFilterBlock);
    const struct {
        const char* name;
        int blocks;  // visited in turn, at their first byte (the first: at its last)
        DeltaApply outcome;
    } cases[] = {
        {"across one edge", 2, DeltaApply::Applied},
        {"around more blocks than held", static_cast<int>(delta::kHeldBlocks) + 2,
         DeltaApply::TooCostly},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Bytes base = RandomBytes(static_cast<size_t>(c.blocks * kBlock), 20);
        base[0] = 'M';
        base[1] = 'Z';
        const int steps = 30000;
        // Entry k adds one byte at the k-th place of the round, then seeks
        // to the next place: the last byte of block 0, then the first of
        // each further block, then back.
        auto place = [&](int k) { return k == 0 ? kBlock - 1 : k * kBlock; };
        Bytes control;
        int64_t at = 0;
        for (int step = 0; step < steps; ++step) {
            int64_t target = place(step % c.blocks);
            int64_t next = place((step + 1) % c.blocks);
            if (step == 0) {
                // A first byte at 0, then on to the round's first place.
                Bytes first = Control({1, 0, target - 1});
                control.insert(control.end(), first.begin(), first.end());
                at = target;
            }
            Bytes entry = Control({1, 0, next - (at + 1)});
            control.insert(control.end(), entry.begin(), entry.end());
            at = next;
        }
        Bytes diff(static_cast<size_t>(steps) + 1, 0);
        Bytes hostile = Assemble(base.size(), control, diff, {},
                                 [](delta::Header& h) { h.flags = delta::kFlagX86Blocks; });
        testsupport::WriteFileBytes(dir / "base", Text(base));
        testsupport::WriteFileBytes(dir / "delta", Text(hostile));
        platform::File baseFile, deltaFile, out;
        ASSERT_TRUE(baseFile.Open((dir / "base").c_str(), platform::File::Mode::ReadDenyWrite));
        ASSERT_TRUE(deltaFile.Open((dir / "delta").c_str(), platform::File::Mode::ReadDenyWrite));
        ASSERT_TRUE(out.Open((dir / "out").c_str(), platform::File::Mode::CreateAlways));
        uint64_t before = BytesReadByThisProcess();
        DeltaApply outcome = ApplyDelta(deltaFile, baseFile, out, UINT64_MAX);
        uint64_t read = BytesReadByThisProcess() - before;
        EXPECT_EQ(outcome, c.outcome) << c.name << ": " << DeltaApplyName(outcome);
        uint64_t bound = 16 * (base.size() + diff.size() + hostile.size()) + (2u << 20);
        EXPECT_LE(read, bound) << c.name;
    }
}

// The maker never writes a delta its applier would refuse for its cost: a
// result pieced together from short runs of the base scattered across many
// blocks gets a delta that applies, or none.
TEST(DeltaMakerTest, MakesNoDeltaTheApplierRefusesForItsCost) {
    TempDir dir;
    Bytes base = RandomBytes(64 * delta::kFilterBlock, 21);
    std::mt19937 random(22);
    Bytes result;
    while (result.size() < 2 * base.size()) {
        size_t from = random() % (base.size() - 64);
        result.insert(result.end(), base.begin() + static_cast<long>(from),
                      base.begin() + static_cast<long>(from + 40));
    }
    Bytes made = publish::MakeDelta(base.data(), base.size(), result.data(), result.size());
    if (!made.empty()) {
        Applied applied = Apply(dir, base, made);
        EXPECT_EQ(applied.outcome, DeltaApply::Applied) << DeltaApplyName(applied.outcome);
        EXPECT_TRUE(applied.result == Text(result));
    }
}

// The result's time and attributes travel in the delta; a delta of the
// earlier layout, without them, still applies and gives none.
TEST(DeltaApplyTest, GivesTheResultTheTimeAndAttributesItCarries) {
    TempDir dir;
    Bytes base = RandomBytes(5000, 23);
    Bytes result = Edited(base, 24, 10);
    DeltaStamp made;
    made.given = true;
    made.dosTime = 0x58A21C43;
    made.attributes = 0x21;
    DeltaStamp got;
    Applied applied =
        Apply(dir, base,
              publish::MakeDelta(base.data(), base.size(), result.data(), result.size(), &made),
              UINT64_MAX, &got);
    ASSERT_EQ(applied.outcome, DeltaApply::Applied);
    EXPECT_TRUE(applied.result == Text(result));
    EXPECT_TRUE(got.given);
    EXPECT_EQ(got.dosTime, made.dosTime);
    EXPECT_EQ(got.attributes, made.attributes);

    DeltaStamp none;
    none.given = true;
    applied = Apply(dir, RandomBytes(100, 9), Assemble(100, Control({10, 0, 0}), kTen, {}),
                    UINT64_MAX, &none);
    ASSERT_EQ(applied.outcome, DeltaApply::Applied);
    EXPECT_FALSE(none.given);
}

}  // namespace
