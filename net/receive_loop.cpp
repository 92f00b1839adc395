#include "net/receive_loop.h"

#include <new>

namespace {

uint32_t MsUntil(uint64_t now, uint64_t deadline) {
    if (deadline <= now) {
        return 0;
    }
    uint64_t ms = deadline - now;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(ms);
}

}  // namespace

CReceiveBuffer::CReceiveBuffer(size_t capacity)
    : m_block(new (std::nothrow) char[capacity]), m_capacity(m_block ? capacity : 0) {}

int CReceiveBuffer::ReceiveFrom(IByteSource& source, uint32_t timeoutMs) {
    Clear();
    int n = source.Receive(m_block.get(), static_cast<int>(m_capacity), timeoutMs);
    if (n > 0) {
        m_end = static_cast<size_t>(n);
    }
    return n;
}

void ReceiveResponse(IByteSource& source, CReceiveBuffer& buffer, CResponseReader& reader,
                     const ReceivePacing& pacing) {
    if (!buffer.valid()) {
        reader.FeedFailure(DownloadFailure::Write);
        return;
    }
    if (buffer.pendingSize() > 0) {
        buffer.Take(reader.Feed(buffer.pending(), buffer.pendingSize()));
    }
    IMonotonicClock& clock = pacing.clock;
    uint64_t quietEnd = clock.NowMs() + pacing.receiveTimeoutMs;
    while (!reader.ended()) {
        if (pacing.floor.Breached()) {
            reader.FeedFailure(DownloadFailure::Slow);
            return;
        }
        uint32_t wait = MsUntil(clock.NowMs(), quietEnd);
        uint32_t judgement = pacing.floor.MsUntilNextJudgement();
        if (judgement < wait) {
            wait = judgement;
        }
        pacing.floor.BeginWait();
        int n = buffer.ReceiveFrom(source, wait);
        pacing.floor.EndWait(n > 0 ? static_cast<uint64_t>(n) : 0);
        if (n > 0) {
            quietEnd = clock.NowMs() + pacing.receiveTimeoutMs;
            buffer.Take(reader.Feed(buffer.pending(), buffer.pendingSize()));
        } else if (n == platform::kReceiveClosed) {
            reader.FeedClose();
        } else if (n == platform::kReceiveTimedOut) {
            if (clock.NowMs() >= quietEnd) {
                reader.FeedFailure(DownloadFailure::TimedOut);
            }
            // Otherwise the floor's window moved on: judged at the top.
        } else {
            reader.FeedFailure(DownloadFailure::Reset);
        }
    }
}
