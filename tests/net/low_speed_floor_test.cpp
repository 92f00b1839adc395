// The low-speed floor in the receive loop, on a clock moved by hand: a
// minute of drip takes no time. The floor is 1024 bytes a second over a
// minute of waiting, the client's default.
#include "net/low_speed_floor.h"
#include "net/receive_loop.h"
#include "net/response_reader.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBytesPerSecond = 1024;
constexpr uint32_t kWindowSeconds = 60;
constexpr uint64_t kWindowMs = 60000;
// The window moves in twentieths of itself: a breach shows by one more step.
constexpr uint64_t kBreachShownByMs = kWindowMs + kWindowMs / 20;
constexpr uint32_t kReceiveTimeoutMs = 30000;

class ManualClock : public IMonotonicClock {
public:
    uint64_t NowMs() override { return now; }
    uint64_t now = 0;
};

struct Piece {
    uint64_t atMs;
    std::string bytes;
};

// Bytes that arrive at set times. A receive moves the clock on to the next
// arrival when it comes within the time-out, else by the whole time-out;
// what arrived while nobody waited comes at once.
class TimedSource : public IByteSource {
public:
    TimedSource(ManualClock& clock, const std::vector<Piece>& pieces)
        : m_clock(clock), m_pieces(pieces.begin(), pieces.end()) {}
    int Receive(char* buffer, int size, uint32_t timeoutMs) override {
        if (m_pieces.empty() || m_pieces.front().atMs > m_clock.now + timeoutMs) {
            m_clock.now += timeoutMs;
            return platform::kReceiveTimedOut;
        }
        Piece& front = m_pieces.front();
        m_clock.now = std::max(m_clock.now, front.atMs);
        size_t n = std::min(front.bytes.size(), static_cast<size_t>(size));
        front.bytes.copy(buffer, n);
        front.bytes.erase(0, n);
        if (front.bytes.empty()) {
            m_pieces.pop_front();
        }
        return static_cast<int>(n);
    }

private:
    ManualClock& m_clock;
    std::deque<Piece> m_pieces;
};

class DiscardingSink : public IBodySink {
public:
    bool Open(const BodyStart&) override { return true; }
    bool Write(const char*, size_t) override { return true; }
    bool Close() override { return true; }
};

class IgnoringObserver : public IResponseObserver {
public:
    void OnLength(int) override {}
    void OnProgress(long long) override {}
};

// The pieces of one connection and how many answers the client reads from it.
struct Connection {
    std::vector<Piece> pieces;
    size_t answers;
};

struct FloorCase {
    std::string name;
    std::vector<Connection> connections;
    uint64_t quietMsBetweenAnswers = 0;  // the client's own work after each answer
};

std::ostream& operator<<(std::ostream& os, const FloorCase& c) { return os << c.name; }

struct Outcome {
    std::vector<DownloadFailure> failures;  // None for a whole answer
    std::vector<uint64_t> endedAtMs;
};

// Reads the answers as the client does: one floor for all of them, one
// receive buffer per connection.
Outcome ReadAnswers(const FloorCase& c) {
    ManualClock clock;
    CLowSpeedFloor floor(clock);
    floor.SetLimit(kBytesPerSecond, kWindowSeconds);
    Outcome out;
    for (const Connection& connection : c.connections) {
        TimedSource source(clock, connection.pieces);
        CReceiveBuffer buffer(102400);
        for (size_t i = 0; i < connection.answers; ++i) {
            DiscardingSink sink;
            IgnoringObserver observer;
            CResponseReader reader(sink, observer);
            ReceiveResponse(source, buffer, reader, ReceivePacing{clock, kReceiveTimeoutMs, floor});
            out.failures.push_back(reader.state() == CResponseReader::State::Done
                                       ? DownloadFailure::None
                                       : reader.failure());
            out.endedAtMs.push_back(clock.now);
            clock.now += c.quietMsBetweenAnswers;
        }
    }
    return out;
}

std::string Answer(size_t bodySize) { return testsupport::OkResponse(std::string(bodySize, 'b')); }

// `bytes` in nearly equal pieces, one at each of `times`.
std::vector<Piece> Split(const std::string& bytes, const std::vector<uint64_t>& times) {
    std::vector<Piece> pieces;
    size_t size = (bytes.size() + times.size() - 1) / times.size();
    for (size_t i = 0; i < times.size() && i * size < bytes.size(); ++i) {
        pieces.push_back({times[i], bytes.substr(i * size, size)});
    }
    return pieces;
}

// `count` small answers, the k-th in pieces at k × period + each offset.
std::vector<Piece> Drip(size_t count, uint64_t period, const std::vector<uint64_t>& offsets) {
    std::vector<Piece> pieces;
    for (size_t k = 0; k < count; ++k) {
        std::vector<uint64_t> times;
        for (uint64_t offset : offsets) {
            times.push_back(k * period + offset);
        }
        std::vector<Piece> answer = Split(Answer(100), times);
        pieces.insert(pieces.end(), answer.begin(), answer.end());
    }
    return pieces;
}

// One answer whose body comes in bursts of `burst` bytes every `periodMs`
// from `firstMs` on.
Connection Bursts(size_t bursts, size_t burst, uint64_t firstMs, uint64_t periodMs) {
    std::string answer = Answer(bursts * burst);
    std::vector<Piece> pieces = {{firstMs, answer.substr(0, answer.size() - bursts * burst)}};
    for (size_t i = 0; i < bursts; ++i) {
        pieces.push_back({firstMs + i * periodMs, std::string(burst, 'b')});
    }
    return {pieces, 1};
}

std::vector<FloorCase> DripCases() {
    const size_t kAnswers = 10;
    std::vector<FloorCase> cases = {
        // Each answer ends just inside a minute of its own.
        {"ThreePiecesOnAKeptConnection", {{Drip(kAnswers, 58001, {0, 29000, 58000}), kAnswers}}},
        {"AnswersStraddlingTheWindowEdges",
         {{Drip(kAnswers, kWindowMs, {1, 30000, kWindowMs - 1}), kAnswers}}},
    };
    // Answers asked ahead: the pieces are cut across the answers.
    std::string stream;
    for (size_t k = 0; k < kAnswers; ++k) {
        stream += Answer(100);
    }
    std::vector<uint64_t> times;
    for (size_t i = 0; i * 100 < stream.size(); ++i) {
        times.push_back(i * 29000);
    }
    cases.push_back({"PipelinedAnswersCutAnywhere", {{Split(stream, times), kAnswers}}});
    // The server closes after each answer; the next one comes on a new connection.
    FloorCase renewed{"NewConnectionForEachAnswer", {}};
    for (size_t k = 0; k < kAnswers; ++k) {
        renewed.connections.push_back(
            {Split(Answer(100), {k * 58001, k * 58001 + 29000, k * 58001 + 58000}), 1});
    }
    cases.push_back(renewed);
    return cases;
}

class FloorDripTest : public ::testing::TestWithParam<FloorCase> {};

// The first answer the floor stops is stopped within about a window of
// waiting, and every later one at once.
TEST_P(FloorDripTest, FailsAsSlowWithinAWindowOfWaiting) {
    Outcome o = ReadAnswers(GetParam());
    auto slow = std::find_if(o.failures.begin(), o.failures.end(),
                             [](DownloadFailure f) { return f != DownloadFailure::None; });
    ASSERT_NE(slow, o.failures.end()) << "the drip was never stopped";
    size_t first = static_cast<size_t>(slow - o.failures.begin());
    EXPECT_EQ(*slow, DownloadFailure::Slow) << DownloadFailureName(*slow);
    EXPECT_LE(o.endedAtMs[first], kBreachShownByMs);
    for (size_t i = first + 1; i < o.failures.size(); ++i) {
        EXPECT_EQ(o.failures[i], DownloadFailure::Slow) << "answer " << i;
        EXPECT_EQ(o.endedAtMs[i], o.endedAtMs[first]) << "answer " << i << " was waited for";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorDripTest, ::testing::ValuesIn(DripCases()),
                         [](const auto& p) { return p.param.name; });

std::vector<FloorCase> PassingCases() {
    // Thirty bytes over most of a minute, then the rest of a large body
    // just before the minute ends, then a small answer.
    std::string large = Answer(100000);
    std::vector<Piece> slowStart = {{0, large.substr(0, 100)},
                                    {25000, large.substr(100, 10)},
                                    {50000, large.substr(110, 10)},
                                    {kWindowMs - 1, large.substr(120)}};
    std::string small = Answer(1000);
    slowStart.push_back({kWindowMs + 500, small});
    std::vector<FloorCase> cases = {{"FastAfterASlowStart", {{slowStart, 2}}}};
    // Just the floor, a window's bytes in six bursts, whatever their phase
    // against the window's steps.
    for (uint64_t phase : {0, 1, 2999, 3000, 3001, 9999}) {
        cases.push_back(
            {"AtTheFloorInBurstsFrom" + std::to_string(phase), {Bursts(30, 10240, phase, 10000)}});
    }
    // Each answer takes a second of waiting, then the client works for two
    // minutes: a third of the floor by the wall clock, far above it by waiting.
    const uint64_t kQuietMs = 120000;
    std::string answer = Answer(40000);
    std::vector<Piece> spaced;
    for (size_t k = 0; k < 10; ++k) {
        uint64_t start = k * (1000 + kQuietMs);
        spaced.push_back({start + 500, answer.substr(0, 20000)});
        spaced.push_back({start + 1000, answer.substr(20000)});
    }
    cases.push_back({"QuietTimeBetweenRequestsIsNotCounted", {{spaced, 10}}, kQuietMs});
    return cases;
}

class FloorPassTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorPassTest, EveryAnswerIsWhole) {
    Outcome o = ReadAnswers(GetParam());
    for (size_t i = 0; i < o.failures.size(); ++i) {
        EXPECT_EQ(o.failures[i], DownloadFailure::None)
            << "answer " << i << ": " << DownloadFailureName(o.failures[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorPassTest, ::testing::ValuesIn(PassingCases()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
