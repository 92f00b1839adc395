#include "platform/notification_receiver.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

struct Handoff {
    platform::Event started;
    platform::Event go;
    platform::Event done;
    std::atomic<int> value{0};
};

unsigned Worker(void* raw) {
    auto* h = static_cast<Handoff*>(raw);
    h->started.Set();
    if (h->go.Wait(10000)) {
        h->value = 42;
    }
    h->done.Set();
    return 0;
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    platform::Event e;
    EXPECT_FALSE(e.IsValid());
    EXPECT_FALSE(e.Wait(0));
    ASSERT_TRUE(e.Create());
    EXPECT_FALSE(e.Wait(10));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, DetachedThreadHandsBackThroughEvents) {
    Handoff h;
    ASSERT_TRUE(h.started.Create() && h.go.Create() && h.done.Create());
    ASSERT_TRUE(platform::StartThread(Worker, &h));
    ASSERT_TRUE(h.started.Wait(10000));
    EXPECT_EQ(h.value.load(), 0);
    h.go.Set();
    ASSERT_TRUE(h.done.Wait(10000));
    EXPECT_EQ(h.value.load(), 42);
}

}  // namespace

#ifdef __linux__
// The worker's lowered priority must still give it a share of a busy
// processor: a nice value above the process's, never SCHED_IDLE, which runs
// a thread only when nothing else wants the processor. The other threads
// keep theirs.
TEST(ThreadPriorityTest, LoweredThreadKeepsTheNormalPolicyAtAHigherNiceValue) {
    errno = 0;
    int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    int policy = -1, nice = 0;
    bool lowered = false;
    std::thread worker([&] {
        lowered = platform::LowerCurrentThreadPriority();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    worker.join();
    ASSERT_TRUE(lowered);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, std::min(before + 4, 19));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), before);
}
#endif

// The console updater shows download notifications on the thread that posts
// them: each goes to the handler there, in order, and none waits in the
// queue for a thread that would have to be woken.
TEST(NotificationReceiverTest, AHandlerTakesEachNotificationOnThePostingThread) {
    platform::NotificationReceiver receiver;
    std::vector<std::pair<std::thread::id, uintptr_t>> seen;
    receiver.HandleOnPostingThread([&](const platform::Notification& n) {
        seen.emplace_back(std::this_thread::get_id(), n.wParam);
    });
    std::thread::id poster;
    std::thread posting([&] {
        poster = std::this_thread::get_id();
        for (uintptr_t i = 1; i <= 3; ++i) {
            EXPECT_TRUE(platform::PostNotification(receiver.target(), 0x400, i, 0));
        }
    });
    posting.join();
    EXPECT_EQ(seen, (std::vector<std::pair<std::thread::id, uintptr_t>>{
                        {poster, 1}, {poster, 2}, {poster, 3}}));
    platform::Notification n;
    EXPECT_FALSE(receiver.Next(&n, 0));
}
