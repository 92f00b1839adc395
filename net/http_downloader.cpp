#include "net/http_downloader.h"

#include "net/file_sink.h"
#include "net/response_reader.h"
#include "platform/codepage.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

CHttpDownloader g_downloader;

namespace {

// The request, byte for byte: the first %s is "/" (or, for a proxy, the
// URL's scheme, host and "/"), the second the escaped server path, the third
// the host (and the lines that follow it: a proxy's sign-in, a range).
constexpr char kRequestTemplate[] =
    "GET %s%s HTTP/1.1\r\n"
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
    "Host: %s\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n";

// The response's length and progress as the window's notifications.
class CNotifyingObserver : public IResponseObserver {
public:
    explicit CNotifyingObserver(CNoticeBatch& notices) : m_notices(notices) {}
    void OnLength(int total) override { m_notices.Post(DOWNLOAD_LENGTH, total); }
    void OnProgress(long long stored) override {
        m_notices.Post(DOWNLOAD_PROGRESS, static_cast<intptr_t>(stored));
    }

private:
    CNoticeBatch& m_notices;
};

}  // namespace

namespace {

// `serverPath` as the request line carries it: blanks as "%20", and for a
// proxy "\\" as "%5C" too.
std::string EscapedPath(const char* serverPath, bool forProxy) {
    std::string escaped;
    for (const char* p = serverPath; *p; ++p) {
        if (*p == ' ') {
            escaped += "%20";
        } else if (forProxy && *p == '\\') {
            escaped += "%5C";
        } else {
            escaped += *p;
        }
    }
    return escaped;
}

// The Host line's value and the lines that follow it (each ending "\r\n"),
// for the template, which ends the last line itself.
std::string HostLines(const char* host, const std::string& moreLines) {
    std::string lines = std::string(host) + "\r\n" + moreLines;
    lines.resize(lines.size() - 2);
    return lines;
}

bool Fits(int n, char* out, int outSize) {
    if (n < 0 || n >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

bool ComposeRequest(const char* serverPath, const char* host, char* out, int outSize,
                    const std::string& moreLines) {
    if (!serverPath || !host || !out || outSize <= 0) {
        return false;
    }
    std::string escaped = EscapedPath(serverPath, false);
    std::string hostLines = HostLines(host, moreLines);
    return Fits(snprintf(out, static_cast<size_t>(outSize), kRequestTemplate, "/", escaped.c_str(),
                         hostLines.c_str()),
                out, outSize);
}

bool ComposeProxyRequest(const char* serverPath, const char* host, int port,
                         const std::string& authorization, char* out, int outSize,
                         const std::string& moreLines) {
    if (!serverPath || !host || !out || outSize <= 0) {
        return false;
    }
    std::string url = std::string("http://") + host;
    if (port != 80) {
        url += ":" + std::to_string(port);
    }
    url += "/";
    std::string escaped = EscapedPath(serverPath, true);
    std::string signIn;
    if (!authorization.empty()) {
        signIn = "Proxy-Authorization: Basic " + authorization + "\r\n";
    }
    std::string hostLines = HostLines(host, signIn + moreLines);
    return Fits(snprintf(out, static_cast<size_t>(outSize), kRequestTemplate, url.c_str(),
                         escaped.c_str(), hostLines.c_str()),
                out, outSize);
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain = user + ":" + password;
    std::string encoded;
    size_t i = 0;
    for (; i + 2 < plain.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(plain[i]) << 16 |
                                           static_cast<unsigned char>(plain[i + 1]) << 8 |
                                           static_cast<unsigned char>(plain[i + 2]));
        encoded += kDigits[v >> 18 & 63];
        encoded += kDigits[v >> 12 & 63];
        encoded += kDigits[v >> 6 & 63];
        encoded += kDigits[v & 63];
    }
    if (i < plain.size()) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(plain[i]) << 16);
        if (i + 1 < plain.size()) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(plain[i + 1]) << 8);
        }
        encoded += kDigits[v >> 18 & 63];
        encoded += kDigits[v >> 12 & 63];
        encoded += i + 1 < plain.size() ? kDigits[v >> 6 & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

void CHttpDownloader::SetProxy(const std::optional<ProxyServer>& proxy) {
    m_proxy = proxy;
    m_strProxySignIn = proxy && !proxy->user.empty()
                           ? BasicCredentials(proxy->user, proxy->password)
                           : std::string();
}

bool CHttpDownloader::Compose(const char* serverPath, const std::string& moreLines, char* out,
                              int outSize) const {
    return m_proxy ? ComposeProxyRequest(serverPath, m_szHost, m_nOriginPort, m_strProxySignIn, out,
                                         outSize, moreLines)
                   : ComposeRequest(serverPath, m_szHost, out, outSize, moreLines);
}

CHttpDownloader::CHttpDownloader()
    : m_szHost{},
      m_hNotifyWnd(nullptr),
      m_bHeaderReceived(false),
      m_szLocalPath{},
      m_bResult(false),
      m_addr{},
      m_bSocketsStarted(false),
      m_nConnectTimeoutMs(kConnectTimeoutMs),
      m_nReceiveTimeoutMs(kReceiveTimeoutMs),
      m_floor(m_clock),
      m_notices(m_clock),
      m_nBodyLimit(kNoBodyLimit),
      m_lastFailure(DownloadFailure::None),
      m_nConnections(0),
      m_buffer(kReceiveBlockSize),
      m_nPipelineDepth(kPipelineDepth),
      m_nPlanNext(0),
      m_bServerKeeps(false),
      m_bPipeliningStopped(false) {
    m_floor.SetLimit(kLowSpeedBytesPerSecond, kLowSpeedSeconds);
}

CHttpDownloader::~CHttpDownloader() {
    m_socket.reset();
    if (m_bSocketsStarted) {
        platform::StopSockets();
    }
}

void CHttpDownloader::SetTimeouts(uint32_t connectMs, uint32_t receiveMs) {
    m_nConnectTimeoutMs = connectMs;
    m_nReceiveTimeoutMs = receiveMs;
}

void CHttpDownloader::SetLowSpeedLimit(uint32_t bytesPerSecond, uint32_t seconds) {
    m_floor.SetLimit(bytesPerSecond, seconds);
}

void CHttpDownloader::SetBodyLimit(uint64_t bytes) { m_nBodyLimit = bytes; }

void CHttpDownloader::PlanDownloads(
    const std::vector<std::pair<std::string, std::string>>& downloads) {
    m_plan = downloads;
    m_nPlanNext = 0;
}

void CHttpDownloader::FollowPlan(const char* serverPath) {
    for (size_t i = m_nPlanNext; i < m_plan.size(); ++i) {
        if (m_plan[i].second == serverPath) {
            m_nPlanNext = i + 1;
            return;
        }
    }
}

// Adds the requests of the planned downloads that follow to `batch`, on a
// connection whose server has shown that it keeps connections; their answers
// are read, in order, by the downloads that ask for them.
void CHttpDownloader::AskAhead(std::string* batch) {
    if (!m_bServerKeeps || m_bPipeliningStopped || !m_socket) {
        return;
    }
    // With nothing to send for this download, the queue is topped up only
    // once half of it has been answered: a send of several requests, not
    // one send (a system call, under Wine two server requests) per file.
    if (batch->empty() && m_ahead.size() > m_nPipelineDepth / 2) {
        return;
    }
    char request[kRequestBufferSize];
    while (m_ahead.size() < m_nPipelineDepth && m_nPlanNext < m_plan.size()) {
        const std::string& serverPath = m_plan[m_nPlanNext++].second;
        if (Compose(serverPath.c_str(), "", request, sizeof request)) {
            batch->append(request);
            m_ahead.push_back(serverPath);
        }  // otherwise its own download refuses it before sending
    }
}

bool CHttpDownloader::Init(const char* host, int port, platform::NotifyTarget notifyWnd) {
    // An address or connection from an earlier Init must not outlive a failed one.
    m_addr = platform::Ipv4Endpoint{};
    DropConnection();
    m_plan.clear();
    m_nPlanNext = 0;
    m_bServerKeeps = false;
    m_bPipeliningStopped = false;
    m_lastFailure = DownloadFailure::Request;
    m_floor.Forget();
    if (!host || strlen(host) >= sizeof m_szHost || port <= 0 || port > 0xFFFF) {
        return false;
    }
    if (!m_bSocketsStarted) {
        if (!platform::StartSockets()) {
            return false;
        }
        m_bSocketsStarted = true;
    }
    // Through a proxy only the proxy's name is resolved: the host's is its.
    uint32_t address = 0;
    if (!platform::ResolveIPv4(m_proxy ? m_proxy->host.c_str() : host, &address)) {
        m_lastFailure = m_proxy ? DownloadFailure::ProxyNotFound : DownloadFailure::HostNotFound;
        return false;
    }
    m_addr.address = address;
    m_addr.port = static_cast<uint16_t>(m_proxy ? m_proxy->port : port);
    m_nOriginPort = port;
    memcpy(m_szHost, host, strlen(host) + 1);
    m_hNotifyWnd = notifyWnd;
    m_notices.SetTarget(notifyWnd);
    m_lastFailure = DownloadFailure::None;
    return true;
}

void CHttpDownloader::DropConnection() {
    if (!m_ahead.empty()) {
        m_bPipeliningStopped = true;
    }
    m_ahead.clear();
    m_socket.reset();
    m_buffer.Clear();
}

bool CHttpDownloader::Connect() {
    DropConnection();
    if (m_addr.port == 0) {
        return false;
    }
    m_socket.reset(platform::ConnectTcp(m_addr, m_nConnectTimeoutMs));
    if (!m_socket) {
        return false;
    }
    ++m_nConnections;
    platform::SetNoDelay(m_socket.get());
    return true;
}

// A kept connection can take the next request only when nothing has come on
// it since its last response: no close, no stray bytes.
bool CHttpDownloader::KeptConnectionIsIdle() {
    if (!m_socket || m_buffer.pendingSize() > 0) {
        return false;
    }
    char probe[1];
    return platform::ReceiveSome(m_socket.get(), probe, sizeof probe, 0) ==
           platform::kReceiveTimedOut;
}

bool CHttpDownloader::Fail(DownloadFailure failure, bool posted) {
    m_lastFailure = failure;
    m_bResult = false;
    if (posted) {
        if (!m_bTentative) {
            m_notices.Post(DOWNLOAD_FAILED, 0);
        }
    }
    m_bTentative = false;
    m_bPastCaches = false;
    return false;
}

bool CHttpDownloader::DownloadFile(const char* localPath, const char* serverPath) {
    // Refuse what does not fit before anything is created or sent.
    char request[kRequestBufferSize];
    if (!localPath || strlen(localPath) >= sizeof m_szLocalPath ||
        !Compose(serverPath, "", request, sizeof request)) {
        m_nBodyLimit = kNoBodyLimit;
        return Fail(DownloadFailure::Request, false);
    }
    memcpy(m_szLocalPath, localPath, strlen(localPath) + 1);
    std::string path = platform::ReplaceChar(m_szLocalPath, '/', '\\');
    // The folders stay even when the download then fails.
    platform::CreateParentFolders(path);
    CFileSink sink(path);
    return Fetch(sink, serverPath, nullptr);
}

bool CHttpDownloader::DownloadTo(IBodySink& sink, const char* serverPath, ResumePoint* resume) {
    m_szLocalPath[0] = '\0';
    return Fetch(sink, serverPath, resume);
}

namespace {

// The transfer was cut while the body came: the bytes held may be resumed.
bool IsCut(DownloadFailure failure) {
    return failure == DownloadFailure::Reset || failure == DownloadFailure::TimedOut;
}

}  // namespace

bool CHttpDownloader::Fetch(IBodySink& sink, const char* serverPath, ResumePoint* resume) {
    uint64_t bodyLimit = m_nBodyLimit;
    m_nBodyLimit = kNoBodyLimit;  // the bound is the next download's only
    m_bHeaderReceived = false;
    m_bResult = false;
    m_strLastPath = serverPath ? serverPath : "";
    m_nLastStatus = 0;
    m_strLastPhrase.clear();
    ResumePoint none;
    ResumePoint& point = resume ? *resume : none;
    std::string pastCaches = m_bPastCaches ? kPastCachesLines : "";
    m_bPastCaches = false;
    m_bLastAged = false;
    int shortResumes = 0;
    bool startedOver = false;
    for (;;) {
        bool ranged = point.held > 0;
        if (ranged &&
            (point.validator.empty() || point.held >= point.total || point.total > bodyLimit)) {
            point = ResumePoint();  // nothing that can be asked for: from the start
            ranged = false;
        }
        char request[kRequestBufferSize];
        std::string moreLines = pastCaches;
        if (ranged) {
            moreLines += "Range: bytes=" + std::to_string(point.held) +
                         "-\r\nIf-Range: " + point.validator + "\r\n";
        }
        if (!Compose(serverPath, moreLines, request, sizeof request)) {
            if (ranged) {
                point = ResumePoint();
                continue;
            }
            return Fail(DownloadFailure::Request, false);
        }
        Attempt attempt;
        bool done;
        // A range, or a path nobody asked ahead while others were: on a
        // connection of its own, so that the answers asked ahead on the kept
        // one stay there for the downloads that wait for them. A request
        // past the caches never takes an answer asked ahead without its lines.
        bool ownConnection =
            ranged ||
            (!m_ahead.empty() && (!pastCaches.empty() || std::find(m_ahead.begin(), m_ahead.end(),
                                                                   serverPath) == m_ahead.end()));
        if (ownConnection) {
            CResponseReader::RangeAsked asked{point.held, point.total, point.validator};
            SetAsideConnection aside(*this);
            done = FetchOnce(sink, serverPath, request, bodyLimit, ranged ? &asked : nullptr, true,
                             &attempt);
            DropConnection();
        } else {
            done = FetchOnce(sink, serverPath, request, bodyLimit, nullptr, false, &attempt);
        }
        m_bLastAged = m_bLastAged || attempt.aged;
        if (done) {
            m_bTentative = false;
            point = ResumePoint();
            m_lastFailure = DownloadFailure::None;
            m_bResult = true;
            m_notices.Post(DOWNLOAD_DONE, 0);
            return true;
        }
        if (attempt.bodyBegun && resume) {
            point.held = attempt.held;
            point.total = attempt.start.total;
            point.validator = attempt.start.validator;
        }
        if (attempt.failure == DownloadFailure::Range && !startedOver) {
            // The server cannot continue what is held: the whole body, once.
            startedOver = true;
            point = ResumePoint();
            continue;
        }
        // A cut body is asked for again from where it stopped while each
        // response brings bytes: the low-speed floor, judged over all the
        // waiting of the run, and the body's bound hold across the attempts,
        // so a server that cuts every response keeps the run no longer than a
        // whole fetch at the floor. Responses that bring little are allowed a
        // few times only (kMaxShortResumes).
        bool progressed = attempt.bodyBegun && attempt.stored > 0;
        if (progressed && static_cast<uint64_t>(attempt.stored) < kShortResumeBytes) {
            ++shortResumes;
        }
        if (resume && IsCut(attempt.failure) && progressed && shortResumes <= kMaxShortResumes &&
            !point.validator.empty() && point.held < point.total && !m_floor.Breached()) {
            continue;
        }
        m_nLastStatus = attempt.statusCode;
        m_strLastPhrase = attempt.statusPhrase;
        return Fail(attempt.failure, true);
    }
}

// Holds the kept connection, its unread bytes and its requests asked ahead
// apart while a ranged request has a connection of its own, and puts them
// back afterwards.
CHttpDownloader::SetAsideConnection::SetAsideConnection(CHttpDownloader& client)
    : m_client(client), m_buffer(kReceiveBlockSize) {
    std::swap(m_socket, client.m_socket);
    std::swap(m_buffer, client.m_buffer);
    std::swap(m_ahead, client.m_ahead);
}

CHttpDownloader::SetAsideConnection::~SetAsideConnection() {
    m_client.m_socket.reset();
    std::swap(m_socket, m_client.m_socket);
    std::swap(m_buffer, m_client.m_buffer);
    std::swap(m_ahead, m_client.m_ahead);
}

bool CHttpDownloader::FetchOnce(IBodySink& sink, const char* serverPath, const char* request,
                                uint64_t bodyLimit, const CResponseReader::RangeAsked* range,
                                bool ownConnection, Attempt* attempt) {
    auto failed = [attempt](DownloadFailure failure) {
        attempt->failure = failure;
        return false;
    };
    // A server that stayed under the floor is not asked again: each new
    // request would give it more time.
    if (m_floor.Breached()) {
        return failed(DownloadFailure::Slow);
    }
    // Asked ahead already, or the kept connection is idle: it carries this one.
    bool sent = false;
    if (ownConnection) {
        // Never asked ahead, and asks nothing ahead: the plan stays with
        // the kept connection.
    } else if (!m_ahead.empty()) {
        sent = m_ahead.front() == serverPath;
        if (sent) {
            m_ahead.pop_front();
        } else {
            DropConnection();  // the answers on it are not the ones wanted now
        }
    } else {
        FollowPlan(serverPath);
    }
    bool reused = sent || KeptConnectionIsIdle();
    if (!reused && !Connect()) {
        return failed(m_proxy ? DownloadFailure::ProxyRefused : DownloadFailure::Refused);
    }
    m_notices.Post(DOWNLOAD_CONNECTED, 0);

    int requestLength = static_cast<int>(strlen(request));
    CNotifyingObserver observer(m_notices);
    ReceivePacing pacing{m_clock, m_nReceiveTimeoutMs, m_floor};
    for (;;) {
        CResponseReader reader(sink, observer, bodyLimit, range);
        // This request (unless asked ahead already) and those that follow, in
        // one send; a failed send shows on the receive side.
        std::string batch;
        if (!sent) {
            batch.assign(request, static_cast<size_t>(requestLength));
        }
        if (!ownConnection) {
            AskAhead(&batch);
        }
        if (!batch.empty()) {
            platform::SendAll(m_socket.get(), batch.data(), static_cast<int>(batch.size()));
        }
        CSocketSource source(m_socket.get());
        ReceiveResponse(source, m_buffer, reader, pacing);
        m_bHeaderReceived = reader.begun();
        // A kept connection the server had closed meanwhile: the request got
        // no byte of answer, so it is asked once more on a new connection.
        if (reused && !reader.begun() && reader.failure() == DownloadFailure::Reset) {
            if (sent) {
                m_bPipeliningStopped = true;
            }
            reused = false;
            sent = false;
            if (!Connect()) {
                return failed(m_proxy ? DownloadFailure::ProxyRefused : DownloadFailure::Refused);
            }
            continue;
        }
        if (reader.connectionReusable()) {
            m_bServerKeeps = true;
        }
        // Bytes past the response that no request asked for spoil the connection.
        if (!reader.connectionReusable() || (m_ahead.empty() && m_buffer.pendingSize() > 0)) {
            DropConnection();
        }
        attempt->bodyBegun = reader.bodyBegun();
        attempt->aged = reader.aged();
        attempt->held = reader.held();
        attempt->stored = reader.stored();
        attempt->start = reader.bodyStart();
        attempt->statusCode = reader.statusCode();
        attempt->statusPhrase = reader.statusPhrase();
        if (reader.state() != CResponseReader::State::Done) {
            return failed(reader.failure());
        }
        return true;
    }
}
