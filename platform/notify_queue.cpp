/*
 * Post hands each notification to the handler when one is set. Otherwise it queues it under the
 * mutex and wakes one waiting Take.
 */
#include "platform/notify.h"

#include <chrono>

namespace platform {

void NotifyQueue::Post(const Notification& n) {
    if (m_handler) {
        m_handler(n);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(n);
    m_posted.notify_one();
}

bool NotifyQueue::Take(Notification* n, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate checks the queue itself, so a notification queued before the wait is taken at
    // once. False means the timeout passed with nothing queued.
    if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_queue.empty(); })) {
        return false;
    }
    *n = m_queue.front();
    m_queue.pop_front();
    return true;
}

}  // namespace platform
