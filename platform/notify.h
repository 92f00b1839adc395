// Notifications from worker threads to a front end: a window message to the
// wizard's page on Windows, or a queue of the program's own that a front end
// without a window drains (or hands each to a handler on the posting thread).
// Posting never waits for the receiver.
#pragma once

#include <cstdint>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#ifdef _WIN32
struct HWND__;
#endif

namespace platform {

struct Notification {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class NotifyQueue {
public:
    using Handler = std::function<void(const Notification&)>;

    void Post(const Notification& n);
    // From now on each notification goes to `handler` on the posting thread,
    // instead of the queue: no thread waits to be woken for it. Set before
    // anything posts; never changed after.
    void HandleOnPostingThread(Handler handler) { m_handler = std::move(handler); }
    // Takes the oldest notification, waiting at most `timeoutMs` for one.
    bool Take(Notification* n, uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Notification> m_queue;
    Handler m_handler;
};
#ifdef _WIN32
// A window, or a queue: a console program needs no window, whose making
// alone costs the system hundreds of requests.
class NotifyTarget {
public:
    constexpr NotifyTarget() = default;
    constexpr NotifyTarget(std::nullptr_t) {}
    constexpr NotifyTarget(HWND__* window) : m_window(window) {}
    constexpr NotifyTarget(NotifyQueue* queue) : m_queue(queue) {}
    HWND__* window() const { return m_window; }
    NotifyQueue* queue() const { return m_queue; }
    explicit operator bool() const { return m_window || m_queue; }

private:
    HWND__* m_window = nullptr;
    NotifyQueue* m_queue = nullptr;
};
#else
using NotifyTarget = NotifyQueue*;
#endif

// Posts to `target`; a null target takes nothing. False when it could not be queued.
bool PostNotification(NotifyTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
