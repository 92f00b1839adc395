// Resuming a cut body against scripted servers: what the client asks for
// again, byte for byte, and which answers it takes as the rest of the body.
#include "net/http_downloader.h"

#include "platform/notification_receiver.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::Close;
using testsupport::Send;
using testsupport::ServerStep;

constexpr uint32_t kEndWaitMs = 20000;
constexpr testsupport::ScriptedServer::KeepAlive kKeepAlive;
constexpr char kPath[] = "V/big.dll.zip";
constexpr char kETag[] = "\"5f3a-1c2b\"";

// The body as a file holds it: kept across opens, resumed from its end.
class HeldBody : public IBodySink {
public:
    bool Open(const BodyStart& start) override {
        starts.push_back(start);
        if (start.offset == 0) {
            bytes.clear();
            return true;
        }
        return bytes.size() == start.offset;
    }
    bool Write(const char* data, size_t size) override {
        bytes.append(data, size);
        return true;
    }
    bool Close() override { return true; }

    std::string bytes;
    std::vector<BodyStart> starts;
};

std::string Body(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

const std::string kBody = Body(1000, 1);
const std::string kNewBody = Body(1200, 2);

std::string Ok(const std::string& body, const std::string& fields) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields +
           "\r\n";
}
const std::string kResumable = "Accept-Ranges: bytes\r\nETag: " + std::string(kETag) + "\r\n";

// The first 400 bytes of a resumable answer, and the connection breaks.
std::vector<ServerStep> Cut(const std::string& fields = kResumable, size_t at = 400) {
    return {Send(Ok(kBody, fields) + kBody.substr(0, at)), Close()};
}

// As nginx answers a range: the validator, and no Accept-Ranges.
std::string Partial(size_t first, size_t last, size_t complete, const std::string& bytes) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(bytes.size()) +
           "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(complete) + "\r\nETag: " + kETag + "\r\n\r\n" + bytes;
}

// The rest of kBody from `first` as asked, of which only `sent` bytes come
// before the connection breaks.
std::vector<ServerStep> CutRest(size_t first, size_t sent) {
    std::string whole = Partial(first, 999, 1000, kBody.substr(first));
    return {Send(whole.substr(0, whole.size() - (1000 - first) + sent)), Close()};
}

std::string Request(const std::string& moreLines) {
    return std::string("GET /") + kPath +
           " HTTP/1.1\r\n"
           "Accept: */*\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
           "Host: 127.0.0.1\r\n" +
           moreLines +
           "Connection: Keep-Alive\r\n"
           "\r\n";
}
const std::string kPlain = Request("");
std::string Ranged(size_t from, const std::string& validator = kETag) {
    return Request("Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + validator + "\r\n");
}

struct Outcome {
    bool result = false;
    DownloadFailure failure = DownloadFailure::None;
    std::string bytes;
    std::vector<std::string> requests;
    std::vector<platform::Notification> events;
    ResumePoint point;
    bool mayBeCached = false;
};

class ResumeTest : public ::testing::Test {
protected:
    Outcome Run(std::vector<std::vector<ServerStep>> responses, ResumePoint point = {},
                std::string held = {}, bool pastCaches = false) {
        testsupport::ScriptedServer server(kKeepAlive, std::move(responses));
        CHttpDownloader client;
        client.SetTimeouts(kConnectTimeoutMs, 5000);
        EXPECT_TRUE(client.Init("127.0.0.1", server.port(), m_events.target()));
        if (pastCaches) {
            client.SetNextPastCaches();
        }
        HeldBody sink;
        sink.bytes = held;
        Outcome out;
        out.result = client.DownloadTo(sink, kPath, &point);
        out.failure = client.LastFailure();
        out.bytes = sink.bytes;
        out.point = point;
        out.events = m_events.CollectUntil(
            [](const platform::Notification& n) {
                return n.wParam == DOWNLOAD_DONE || n.wParam == DOWNLOAD_FAILED;
            },
            kEndWaitMs);
        out.requests = server.requests();
        out.mayBeCached = client.LastMayBeCached();
        return out;
    }

    platform::NotificationReceiver m_events;
};

// Every case of one cut body and what the server answers when asked for the rest.
TEST_F(ResumeTest, ACutBodyIsAskedForFromWhereItStopped) {
    const std::string rest = kBody.substr(400);
    const struct {
        const char* name;
        std::vector<std::vector<ServerStep>> responses;
        std::vector<std::string> requests;
        std::string body;  // empty: the download fails
    } cases[] = {
        {"the rest, as asked",
         {Cut(), {Send(Partial(400, 999, 1000, rest))}},
         {kPlain, Ranged(400)},
         kBody},
        {"cut again, and the rest",
         {Cut(), CutRest(400, 250), {Send(Partial(650, 999, 1000, kBody.substr(650)))}},
         {kPlain, Ranged(400), Ranged(650)},
         kBody},
        {"Last-Modified when there is no strong ETag",
         {Cut("Accept-Ranges: bytes\r\nETag: W/\"weak\"\r\nLast-Modified: Sun, 13 Dec 2026 "
              "10:00:00 GMT\r\n"),
          {Send(Partial(400, 999, 1000, rest))}},
         {kPlain, Ranged(400, "Sun, 13 Dec 2026 10:00:00 GMT")},
         kBody},
        {"a 206 from another byte starts over, once",
         {Cut(), {Send(Partial(300, 999, 1000, kBody.substr(300)))}, {Send(Ok(kBody, "") + kBody)}},
         {kPlain, Ranged(400), kPlain},
         kBody},
        {"a 206 of a body of another length starts over",
         {Cut(),
          {Send(Partial(400, 1199, 1200, kNewBody.substr(400)))},
          {Send(Ok(kBody, "") + kBody)}},
         {kPlain, Ranged(400), kPlain},
         kBody},
        {"a 206 that ends early starts over",
         {Cut(),
          {Send(Partial(400, 899, 1000, kBody.substr(400, 500)))},
          {Send(Ok(kBody, "") + kBody)}},
         {kPlain, Ranged(400), kPlain},
         kBody},
        {"200: the file changed, and comes whole",
         {Cut(), {Send(Ok(kNewBody, "ETag: \"changed\"\r\n") + kNewBody)}},
         {kPlain, Ranged(400)},
         kNewBody},
        {"416 fetches the whole body",
         {Cut(),
          {Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n"
                "Content-Length: 0\r\n\r\n")},
          {Send(Ok(kBody, "") + kBody)}},
         {kPlain, Ranged(400), kPlain},
         kBody},
        {"another refusal fetches the whole body",
         {Cut(),
          {Send("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")},
          {Send(Ok(kBody, "") + kBody)}},
         {kPlain, Ranged(400), kPlain},
         kBody},
        {"a server that will not continue twice fails",
         {Cut(),
          {Send(Partial(300, 999, 1000, kBody.substr(300)))},
          Cut(),
          {Send(Partial(300, 999, 1000, kBody.substr(300)))}},
         {kPlain, Ranged(400), kPlain, Ranged(400)},
         ""},
        {"no byte ranges: not resumed", {Cut("ETag: \"x\"\r\n")}, {kPlain}, ""},
        {"no validator: not resumed", {Cut("Accept-Ranges: bytes\r\n")}, {kPlain}, ""},
        {"only a weak ETag: not resumed",
         {Cut("Accept-Ranges: bytes\r\nETag: W/\"x\"\r\n")},
         {kPlain},
         ""},
        {"a validator no request line can carry: not resumed",
         {Cut("Accept-Ranges: bytes\r\nETag: \"" + std::string(300, 'e') + "\"\r\n")},
         {kPlain},
         ""},
        // Each answer brings a few bytes only: three times, then it fails,
        // so that a server giving a byte per connection cannot keep the
        // client connecting.
        {"cut every time",
         {Cut(),
          CutRest(400, 100),
          CutRest(500, 100),
          CutRest(600, 100),
          {Send(Partial(700, 999, 1000, kBody.substr(700)))}},
         {kPlain, Ranged(400), Ranged(500), Ranged(600)},
         ""},
        {"an answer that brings nothing ends the retries",
         {Cut(), CutRest(400, 0), {Send(Partial(400, 999, 1000, rest))}},
         {kPlain, Ranged(400)},
         ""},
    };
    for (const auto& c : cases) {
        Outcome o = Run(c.responses);
        EXPECT_EQ(o.requests, c.requests) << c.name;
        EXPECT_EQ(o.result, !c.body.empty()) << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(o.bytes, c.body) << c.name;
            EXPECT_EQ(o.failure, DownloadFailure::None) << c.name;
        } else {
            EXPECT_NE(o.failure, DownloadFailure::None) << c.name;
        }
        // One outcome only, at the end: the retries post no failure.
        ASSERT_FALSE(o.events.empty()) << c.name;
        for (size_t i = 0; i + 1 < o.events.size(); ++i) {
            EXPECT_NE(o.events[i].wParam, DOWNLOAD_FAILED) << c.name;
        }
        EXPECT_EQ(o.events.back().wParam, o.result ? DOWNLOAD_DONE : DOWNLOAD_FAILED) << c.name;
    }
}

// Every response that brings what a window of the low-speed floor asks for
// is resumed, however many there are: a link that breaks every so often
// still brings the whole body in one download.
TEST_F(ResumeTest, ABodyCutOftenIsResumedWhileEachResponseBringsEnough) {
    constexpr size_t kStep = kShortResumeBytes + 1;
    constexpr size_t kCuts = kMaxShortResumes + 3;
    const std::string body = Body(kStep * kCuts + 500, 3);
    const size_t size = body.size();
    std::vector<std::vector<ServerStep>> responses = {
        {Send(Ok(body, kResumable) + body.substr(0, kStep)), Close()}};
    std::vector<std::string> requests = {kPlain};
    for (size_t from = kStep; from < size; from += kStep) {
        std::string rest = Partial(from, size - 1, size, body.substr(from));
        size_t sent = std::min(kStep, size - from);
        responses.push_back({Send(rest.substr(0, rest.size() - (size - from) + sent)), Close()});
        requests.push_back(Ranged(from));
    }
    Outcome o = Run(responses);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.bytes.size(), size);
    EXPECT_TRUE(o.bytes == body);
    EXPECT_EQ(o.requests, requests);
    EXPECT_EQ(o.requests.size(), kCuts + 1);
}

// A request past the caches carries the two lines after the Host line, the
// range after them when it is resumed; the next download is an ordinary one.
TEST_F(ResumeTest, ARequestPastTheCachesCarriesItsLinesOnEveryAttempt) {
    const std::string noCache = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    Outcome o = Run({Cut(), {Send(Partial(400, 999, 1000, kBody.substr(400)))}}, {}, {}, true);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.bytes, kBody);
    EXPECT_EQ(o.requests,
              (std::vector<std::string>{
                  Request(noCache),
                  Request(noCache + "Range: bytes=400-\r\nIf-Range: " + kETag + "\r\n")}));

    testsupport::ScriptedServer server(
        kKeepAlive, {{Send(Ok(kBody, "") + kBody)}, {Send(Ok(kBody, "") + kBody)}});
    CHttpDownloader client;
    ASSERT_TRUE(client.Init("127.0.0.1", server.port(), m_events.target()));
    HeldBody sink;
    client.SetNextPastCaches();
    EXPECT_TRUE(client.DownloadTo(sink, kPath));
    EXPECT_TRUE(client.DownloadTo(sink, kPath));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{Request(noCache), kPlain}));
}

// An answer with an Age field came out of a cache; straight from the
// server, without one, it did not.
TEST_F(ResumeTest, AnAgeFieldTellsThatACacheAnswered) {
    const struct {
        const char* fields;
        bool cached;
    } cases[] = {
        {"", false},
        {"Age: 120\r\n", true},
        {"age: 0\r\n", true},
    };
    for (const auto& c : cases) {
        Outcome o = Run({{Send(Ok(kBody, c.fields) + kBody)}});
        EXPECT_TRUE(o.result) << c.fields;
        EXPECT_EQ(o.mayBeCached, c.cached) << c.fields;
    }
}

// A body held from before (an earlier run's part): the first request asks
// for the rest; the bar starts at the held bytes.
TEST_F(ResumeTest, AHeldBodyIsAskedForFromItsEnd) {
    ResumePoint point;
    point.held = 600;
    point.total = 1000;
    point.validator = kETag;
    Outcome o =
        Run({{Send(Partial(600, 999, 1000, kBody.substr(600)))}}, point, kBody.substr(0, 600));
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.bytes, kBody);
    EXPECT_EQ(o.requests, std::vector<std::string>{Ranged(600)});
    std::vector<std::pair<uintptr_t, intptr_t>> shown;
    for (const auto& n : o.events) {
        if (n.wParam == DOWNLOAD_LENGTH || n.wParam == DOWNLOAD_PROGRESS) {
            shown.emplace_back(n.wParam, n.lParam);
        }
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(uintptr_t{DOWNLOAD_LENGTH}, intptr_t{1000}));
    EXPECT_EQ(shown[1], std::make_pair(uintptr_t{DOWNLOAD_PROGRESS}, intptr_t{600}));
    EXPECT_EQ(o.point.held, 0u);  // nothing left to resume
}

// What a failed download leaves says how far it came, for the next run.
TEST_F(ResumeTest, AFailedDownloadTellsHowFarItCame) {
    Outcome o = Run({Cut(), Cut(), Cut(), Cut()});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.point.held, 400u);
    EXPECT_EQ(o.point.total, 1000u);
    EXPECT_EQ(o.point.validator, kETag);
    EXPECT_EQ(o.bytes, kBody.substr(0, 400));
}

// A 206 nobody asked for is no body; without a resume point nothing is
// asked again.
TEST_F(ResumeTest, PartialAnswersAreTakenOnlyForARange) {
    testsupport::ScriptedServer server(kKeepAlive, {{Send(Partial(0, 999, 1000, kBody))}});
    CHttpDownloader client;
    ASSERT_TRUE(client.Init("127.0.0.1", server.port(), m_events.target()));
    HeldBody sink;
    EXPECT_FALSE(client.DownloadTo(sink, kPath));
    EXPECT_EQ(client.LastFailure(), DownloadFailure::Status);
    EXPECT_TRUE(sink.bytes.empty());

    testsupport::ScriptedServer cutting(kKeepAlive, {Cut(), {Send(Ok(kBody, "") + kBody)}});
    ASSERT_TRUE(client.Init("127.0.0.1", cutting.port(), m_events.target()));
    EXPECT_FALSE(client.DownloadTo(sink, kPath));
    EXPECT_EQ(cutting.requests().size(), 1u);
}

// A held body larger than the bound, or without a validator, is not asked
// for in part: the body comes whole.
TEST_F(ResumeTest, AHeldBodyThatCannotBeAskedForComesWhole) {
    ResumePoint noValidator;
    noValidator.held = 600;
    noValidator.total = 1000;
    Outcome o = Run({{Send(Ok(kBody, kResumable) + kBody)}}, noValidator, kBody.substr(0, 600));
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.bytes, kBody);
    EXPECT_EQ(o.requests, std::vector<std::string>{kPlain});
}

}  // namespace
