/*
 * With an interval set, Post keeps only the latest status, range and position notification, one
 * slot each. It posts what is held once the interval since the last post has passed; with interval
 * 0 every notification goes straight to the target. A running counter stamps each slot, so Flush
 * posts them in the order they last arrived.
 */
#include "net/notice_batch.h"

#include <algorithm>
#include <iterator>

void CNoticeBatch::SetTarget(platform::NotifyTarget target) {
    m_target = target;
    m_status = m_range = m_position = Held();
    m_posted = false;
}

void CNoticeBatch::SetInterval(uint32_t intervalMs) {
    Flush();
    m_intervalMs = intervalMs;
}

CNoticeBatch::Held& CNoticeBatch::SlotOf(DownloadEvent code) {
    switch (code) {
        case DOWNLOAD_LENGTH: return m_range;
        case DOWNLOAD_PROGRESS: return m_position;
        default: return m_status;
    }
}

void CNoticeBatch::Post(DownloadEvent code, intptr_t value) {
    if (m_intervalMs == 0) {
        platform::PostNotification(m_target, WM_DOWNLOAD_EVENT, code, value);
        return;
    }
    Held& slot = SlotOf(code);
    slot.held = true;
    slot.code = code;
    slot.value = value;
    slot.order = ++m_order;
    // m_posted starts false after SetTarget, so the first notification for a target is never
    // delayed.
    if (!m_posted || m_clock.NowMs() - m_lastPostMs >= m_intervalMs) {
        Flush();
    }
}

void CNoticeBatch::Flush() {
    Held* slots[] = {&m_status, &m_range, &m_position};
    std::sort(std::begin(slots), std::end(slots),
              [](const Held* a, const Held* b) { return a->order < b->order; });
    bool any = false;
    for (Held* slot : slots) {
        if (slot->held) {
            platform::PostNotification(m_target, WM_DOWNLOAD_EVENT, slot->code, slot->value);
            slot->held = false;
            any = true;
        }
    }
    if (any) {
        m_posted = true;
        m_lastPostMs = m_clock.NowMs();
    }
}
