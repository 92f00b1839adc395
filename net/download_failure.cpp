/*
 * Maps each failure to a fixed string literal with static storage, so callers may keep the
 * returned pointer and need not free it; the proxy cases and Range give short phrases rather than
 * single words.
 */
#include "net/download_failure.h"

const char* DownloadFailureName(DownloadFailure failure) {
    switch (failure) {
        case DownloadFailure::None: return "none";
        case DownloadFailure::Request: return "request";
        case DownloadFailure::HostNotFound: return "host not found";
        case DownloadFailure::Refused: return "refused";
        case DownloadFailure::Reset: return "reset";
        case DownloadFailure::TimedOut: return "time-out";
        case DownloadFailure::Status: return "status";
        case DownloadFailure::Length: return "length";
        case DownloadFailure::Bound: return "bound";
        case DownloadFailure::Write: return "write error";
        case DownloadFailure::Slow: return "slow";
        case DownloadFailure::ProxySignIn: return "the proxy wants a sign-in";
        case DownloadFailure::ProxyNotFound: return "proxy not found";
        case DownloadFailure::ProxyRefused: return "the proxy refused the connection";
        case DownloadFailure::Range: return "the held bytes cannot be resumed";
    }
    // Reached only for a value with no case above, such as an integer cast to the enum, which then
    // prints as "?".
    return "?";
}
