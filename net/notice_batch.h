// The download client's notifications to the display, posted one by one or
// gathered: a display that repaints a few times a second needs no message
// per block or per file, and each posted message costs both threads a round
// trip through the system. Gathered, a notification waits until the repaint
// interval has passed since the last post (or until Flush) and only the
// latest of each kind is kept: the status line (connected / done / failed),
// the bar's range and its position. They are posted in the order in which
// they came last, so the display ends as it would have with every one.
// Used from one thread: the one that downloads.
#pragma once

#include "net/download_events.h"
#include "net/monotonic_clock.h"
#include "platform/notify.h"

#include <cstdint>

class CNoticeBatch {
public:
    explicit CNoticeBatch(IMonotonicClock& clock) : m_clock(clock) {}

    // Where notifications go from now on; what was held for another target is dropped.
    void SetTarget(platform::NotifyTarget target);
    // 0: each notification is posted at once. Otherwise at most one post of
    // what is held per `intervalMs`, the first at once.
    void SetInterval(uint32_t intervalMs);

    void Post(DownloadEvent code, intptr_t value);
    // Posts what is held now.
    void Flush();

private:
    struct Held {
        bool held = false;
        uintptr_t code = 0;
        intptr_t value = 0;
        uint64_t order = 0;
    };
    Held& SlotOf(DownloadEvent code);

    IMonotonicClock& m_clock;
    platform::NotifyTarget m_target = nullptr;
    uint32_t m_intervalMs = 0;
    bool m_posted = false;  // m_lastPostMs is set
    uint64_t m_lastPostMs = 0;
    uint64_t m_order = 0;
    Held m_status, m_range, m_position;
};
