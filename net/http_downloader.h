// A minimal HTTP/1.1 GET client on a plain TCP socket: fetches one server
// path into one local file while the caller blocks, and reports progress as
// WM_DOWNLOAD_EVENT notifications. The connection is kept for the next
// download while the server keeps it.
#pragma once

#include "net/body_sink.h"
#include "net/download_events.h"
#include "net/download_failure.h"
#include "net/low_speed_floor.h"
#include "net/monotonic_clock.h"
#include "net/notice_batch.h"
#include "net/proxy_settings.h"
#include "net/receive_loop.h"
#include "net/response_reader.h"
#include "platform/notify.h"
#include "platform/socket.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr int kHostBufferSize = 100;       // host text, NUL included
constexpr int kLocalPathBufferSize = 255;  // local path, NUL included
constexpr int kRequestBufferSize = 1024;   // the whole request text, NUL included
constexpr int kReceiveBlockSize = 102400;
constexpr uint32_t kConnectTimeoutMs = 15000;
constexpr uint32_t kReceiveTimeoutMs = 30000;  // without any data, a download fails
// Under this many bytes a second for this long of waiting fails, measured
// over all the client's transfers (the time between its requests does not count).
constexpr uint32_t kLowSpeedBytesPerSecond = 1024;
constexpr uint32_t kLowSpeedSeconds = 60;
// Requests of planned downloads sent ahead on a kept connection, at most.
// Over a 50 ms round trip a 200-file update takes a round trip per 17 files
// with 16 ahead (per 9 with 8). Each response is still read in order and
// within its own bounds, however many wait behind it.
constexpr size_t kPipelineDepth = 16;
// A cut body is asked for again from where it stopped for as long as each
// response brings bytes of it; responses that bring fewer than
// kShortResumeBytes (what one window of the low-speed floor asks for) are
// allowed at most kMaxShortResumes times within one download, so that a
// server giving a few bytes per connection cannot keep the client connecting.
constexpr int kMaxShortResumes = 3;
constexpr uint64_t kShortResumeBytes = uint64_t{kLowSpeedBytesPerSecond} * kLowSpeedSeconds;
// The lines that make every cache on the way fetch the body anew.
constexpr char kPastCachesLines[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";

// How far a body that can be resumed has come: the bytes of it the sink
// holds, the whole body's length and the server's validator for it (see
// BodyStart). No bytes held: the body is fetched from its start.
struct ResumePoint {
    uint64_t held = 0;
    uint64_t total = 0;
    std::string validator;
};

class CHttpDownloader {
public:
    CHttpDownloader();
    virtual ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // Prepares downloads from `host` (a DNS name or dotted IPv4 address) on
    // `port`, notifying `notifyWnd`. False when the host is too long, the
    // socket library cannot start or the host does not resolve.
    virtual bool Init(const char* host, int port, platform::NotifyTarget notifyWnd);
    // Fetches `serverPath` (without its leading "/") into `localPath`; true
    // when the whole body is stored. Blocks until the download has ended.
    virtual bool DownloadFile(const char* localPath, const char* serverPath);
    // The same into `sink`, which the caller made (a file it opened through a
    // folder it holds): the client neither makes nor names any folder.
    // With `resume`, a body cut while it came is asked for again from where
    // it stopped ("Range" and "If-Range", each time on a new connection, while
    // each response brings bytes: see kMaxShortResumes), and a body `resume` says the sink holds in
    // part is asked for from there; afterwards `resume` tells how far a body
    // that failed has come, for a later download to go on from.
    virtual bool DownloadTo(IBodySink& sink, const char* serverPath, ResumePoint* resume = nullptr);
    // The downloads that follow, in order, as (local path, server path): a
    // hint the client may use to ask ahead. Optional; no effect on results.
    virtual void PlanDownloads(const std::vector<std::pair<std::string, std::string>>& downloads);
    // The largest body the next DownloadFile may store: a longer
    // Content-Length fails at once, a body without one is cut off (fails).
    void SetBodyLimit(uint64_t bytes);
    // Bounds of the waits on the network (tests shorten them).
    void SetTimeouts(uint32_t connectMs, uint32_t receiveMs);
    // Fewer than `bytesPerSecond` × `seconds` bytes in the last `seconds` of
    // waiting for the server fails the transfer, and every one after it until
    // the next Init; 0 turns the floor off.
    void SetLowSpeedLimit(uint32_t bytesPerSecond, uint32_t seconds);
    // Notifications gathered to at most one post of the latest of each
    // kind per `intervalMs` (0, the default: every one posted at once).
    void SetNoticeInterval(uint32_t intervalMs) { m_notices.SetInterval(intervalMs); }
    // Posts the notifications gathered and not posted yet.
    void FlushNotices() { m_notices.Flush(); }
    // Requests sent ahead at most (0: one request at a time); benchmarks compare.
    void SetPipelineDepth(size_t depth) { m_nPipelineDepth = depth; }
    // The next download is a try that something else stands in for when
    // it fails (a delta before the archive): its failure posts no
    // DOWNLOAD_FAILED, and a window shows no failure for it.
    void SetNextTentative() { m_bTentative = true; }
    // The next download asks every cache on the way to fetch the body anew
    // (kPastCachesLines after the Host line): for a second request when the
    // first one's answer may have been a cache's stale copy.
    void SetNextPastCaches() { m_bPastCaches = true; }
    // Whether the last download's answer may have come out of a cache: the
    // client speaks through a proxy, or a response carried an Age field.
    bool LastMayBeCached() const { return m_proxy.has_value() || m_bLastAged; }
    // Requests go through `proxy` from the next Init on (none: straight to
    // the host).
    void SetProxy(const std::optional<ProxyServer>& proxy);

    // Why the last download failed (None after a success).
    DownloadFailure LastFailure() const { return m_lastFailure; }
    // The server path the last download asked for, and the status code and
    // reason phrase of the response that refused it (0 and empty when none
    // did: a failure before or without a status line).
    const std::string& LastPath() const { return m_strLastPath; }
    int LastStatusCode() const { return m_nLastStatus; }
    const std::string& LastStatusPhrase() const { return m_strLastPhrase; }
    // The port of the host the requests are for (a proxy's is m_addr's).
    int OriginPort() const { return m_nOriginPort; }
    // TCP connections opened since the start.
    unsigned ConnectionCount() const { return m_nConnections; }

    char m_szHost[kHostBufferSize];
    platform::Socket m_socket;
    platform::NotifyTarget m_hNotifyWnd;
    bool m_bHeaderReceived;
    char m_szLocalPath[kLocalPathBufferSize];
    bool m_bResult;
    platform::Ipv4Endpoint m_addr;  // the server; port 0 until Init succeeds

private:
    bool Connect();
    void DropConnection();
    bool KeptConnectionIsIdle();
    // Where `serverPath` stands in the plan: the entries after it may be asked ahead.
    void FollowPlan(const char* serverPath);
    void AskAhead(std::string* batch);
    bool Fail(DownloadFailure failure, bool posted);
    bool Fetch(IBodySink& sink, const char* serverPath, ResumePoint* resume);

    // What one request and its response came to.
    struct Attempt {
        DownloadFailure failure = DownloadFailure::None;
        bool bodyBegun = false;
        bool aged = false;
        uint64_t held = 0;
        long long stored = 0;
        BodyStart start;
        int statusCode = 0;
        std::string statusPhrase;
    };
    // One request and its response; `ownConnection`: on a new connection,
    // asking nothing ahead (the caller set the kept one aside).
    bool FetchOnce(IBodySink& sink, const char* serverPath, const char* request, uint64_t bodyLimit,
                   const CResponseReader::RangeAsked* range, bool ownConnection, Attempt* attempt);

    class SetAsideConnection {
    public:
        explicit SetAsideConnection(CHttpDownloader& client);
        ~SetAsideConnection();
        SetAsideConnection(const SetAsideConnection&) = delete;
        SetAsideConnection& operator=(const SetAsideConnection&) = delete;

    private:
        CHttpDownloader& m_client;
        platform::Socket m_socket;
        CReceiveBuffer m_buffer;
        std::deque<std::string> m_ahead;
    };

    bool m_bSocketsStarted;
    uint32_t m_nConnectTimeoutMs;
    uint32_t m_nReceiveTimeoutMs;
    CSteadyClock m_clock;
    CLowSpeedFloor m_floor;  // one window for every transfer of a run
    CNoticeBatch m_notices;  // the notifications to m_hNotifyWnd
    uint64_t m_nBodyLimit;
    DownloadFailure m_lastFailure;
    std::string m_strLastPath;
    int m_nLastStatus = 0;
    std::string m_strLastPhrase;
    unsigned m_nConnections;
    CReceiveBuffer m_buffer;

    std::vector<std::pair<std::string, std::string>> m_plan;
    size_t m_nPipelineDepth;
    size_t m_nPlanNext;                  // the first planned entry not yet asked for
    std::deque<std::string> m_ahead;     // server paths asked ahead on m_socket, in order
    bool m_bServerKeeps;                 // a response has kept its connection: asking ahead is safe
    bool m_bPipeliningStopped;           // a connection closed with requests on it: no more ahead
    std::optional<ProxyServer> m_proxy;  // requests go to it; m_addr is its address
    std::string m_strProxySignIn;        // its Basic credentials, or empty
    int m_nOriginPort = 80;              // the host's port, for the proxy's URL
    bool m_bTentative = false;           // SetNextTentative: a failure is not shown
    bool m_bPastCaches = false;          // SetNextPastCaches
    bool m_bLastAged = false;            // a response of the last download carried Age

    // The request for `serverPath`, direct or for the proxy, with
    // `moreLines` (each ending "\r\n") after the Host line.
    bool Compose(const char* serverPath, const std::string& moreLines, char* out,
                 int outSize) const;
};

// The one client of the program, living from start to exit.
extern CHttpDownloader g_downloader;

// The request text for `serverPath` and `host` into `out` (kRequestBufferSize
// bytes): blanks of the path become "%20", nothing else is escaped; and
// `moreLines` (each ending "\r\n": a range) after the Host line. False, with
// nothing written past the buffer, when it does not fit.
bool ComposeRequest(const char* serverPath, const char* host, char* out, int outSize,
                    const std::string& moreLines = std::string());

// The same request for an HTTP proxy: the request line carries the absolute
// URL ("GET http://host[:port]/path HTTP/1.1", the port only when not 80;
// blanks as "%20" and "\" as "%5C", a byte proxies refuse in a URL), and with
// `authorization` (Basic credentials, BasicCredentials) one
// "Proxy-Authorization: Basic ..." line follows the Host line, before
// `moreLines`. Otherwise byte for byte ComposeRequest's.
bool ComposeProxyRequest(const char* serverPath, const char* host, int port,
                         const std::string& authorization, char* out, int outSize,
                         const std::string& moreLines = std::string());

// "user:password" in base64, as a Basic sign-in sends it.
std::string BasicCredentials(const std::string& user, const std::string& password);
