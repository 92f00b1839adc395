/*
 * Wraps a NotifyQueue owned through Impl and gives out the queue's address as the target, so the
 * target stays valid only while the receiver lives. Next and CollectUntil drain that queue, and a
 * handler set on the posting thread bypasses it.
 */
#include "platform/notification_receiver.h"

#include <chrono>
#include <utility>

namespace platform {

using Clock = std::chrono::steady_clock;

struct NotificationReceiver::Impl {
    NotifyQueue queue;
};

NotificationReceiver::NotificationReceiver() : m_impl(new Impl) {}
NotificationReceiver::~NotificationReceiver() = default;

NotifyTarget NotificationReceiver::target() const { return &m_impl->queue; }

bool NotificationReceiver::Next(Notification* n, uint32_t timeoutMs) {
    return m_impl->queue.Take(n, timeoutMs);
}

void NotificationReceiver::HandleOnPostingThread(std::function<void(const Notification&)> handler) {
    m_impl->queue.HandleOnPostingThread(std::move(handler));
}

std::vector<Notification> NotificationReceiver::CollectUntil(
    const std::function<bool(const Notification&)>& isLast, uint32_t timeoutMs) {
    std::vector<Notification> got;
    // One deadline covers the whole collection, and each wait gets only what remains: given 500
    // ms, with 200 ms already spent, the next Next waits at most 300.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        Notification n;
        if (left.count() <= 0 || !Next(&n, static_cast<uint32_t>(left.count()))) {
            return got;
        }
        got.push_back(n);
        if (isLast(n)) {
            return got;
        }
    }
}

}  // namespace platform
