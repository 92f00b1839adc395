#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kLowerBy = 4;  // nice steps

struct ThreadStart {
    ThreadProc proc;
    void* argument;
};

void* RunThread(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.proc(start.argument);
    return nullptr;
}

struct EventImpl {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

EventImpl* Impl(void* p) { return static_cast<EventImpl*>(p); }

}  // namespace

bool StartThread(ThreadProc proc, void* argument) {
    auto* start = new ThreadStart{proc, argument};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, RunThread, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return false;
    }
    return true;
}

bool LowerCurrentThreadPriority() {
#ifdef __linux__
    // Windows' "lowest" is two levels below normal within the process's
    // class, so the thread still runs its share beside busy programs. Linux
    // keeps a nice value per thread: four steps give it about 40% of a
    // normal thread's weight. (SCHED_IDLE would run it only on an idle
    // processor: a busy machine stalled every hand-off between threads.)
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno != 0) {
        return false;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(nice + kLowerBy, 19)) == 0;
#else
    return true;  // threads share the process's priority
#endif
}

bool Event::Create() {
    Close();
    m_impl = new EventImpl;
    return true;
}

void Event::Set() {
    if (EventImpl* e = Impl(m_impl)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->signalled = true;
        e->changed.notify_all();
    }
}

void Event::Reset() {
    if (EventImpl* e = Impl(m_impl)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->signalled = false;
    }
}

bool Event::Wait(uint32_t timeoutMs) {
    EventImpl* e = Impl(m_impl);
    if (!e) {
        return false;
    }
    std::unique_lock<std::mutex> lock(e->mutex);
    if (timeoutMs == kWaitForever) {
        e->changed.wait(lock, [e] { return e->signalled; });
        return true;
    }
    return e->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [e] { return e->signalled; });
}

void Event::Close() {
    delete Impl(m_impl);
    m_impl = nullptr;
}

}  // namespace platform
