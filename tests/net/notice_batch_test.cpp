#include "net/notice_batch.h"

#include "platform/notification_receiver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t kIntervalMs = 200;

class HandClock : public IMonotonicClock {
public:
    uint64_t NowMs() override { return now; }
    uint64_t now = 1000;
};

using Event = std::pair<DownloadEvent, intptr_t>;

// What a display shows after taking `events` in order: the status line's
// last code, the bar's range and position.
struct Shown {
    uintptr_t status = 0;
    intptr_t range = -1;
    intptr_t position = -1;
    bool operator==(const Shown& o) const {
        return status == o.status && range == o.range && position == o.position;
    }
};

void Take(Shown* shown, uintptr_t code, intptr_t value) {
    if (code == DOWNLOAD_LENGTH) {
        shown->range = value;
    } else if (code == DOWNLOAD_PROGRESS) {
        shown->position = value;
    } else {
        shown->status = code;
    }
}

// Everything posted to `receiver` so far: the batch posts from this thread,
// so all of it is queued before this looks.
std::vector<platform::Notification> Posted(platform::NotificationReceiver& receiver) {
    std::vector<platform::Notification> all;
    platform::Notification n;
    while (receiver.Next(&n, 0)) {
        all.push_back(n);
    }
    return all;
}

// Three files fetched one after the other, each with its length, a few
// blocks and its end, the second one failing.
std::vector<Event> ThreeFiles() {
    std::vector<Event> events;
    for (int file = 0; file < 3; ++file) {
        intptr_t size = 1000 * (file + 1);
        events.push_back({DOWNLOAD_CONNECTED, 0});
        events.push_back({DOWNLOAD_LENGTH, size});
        for (intptr_t at = 300; at < size; at += 300) {
            events.push_back({DOWNLOAD_PROGRESS, at});
        }
        events.push_back({DOWNLOAD_PROGRESS, size});
        events.push_back({file == 1 ? DOWNLOAD_FAILED : DOWNLOAD_DONE, 0});
    }
    return events;
}

TEST(NoticeBatchTest, WithoutAnIntervalEveryNotificationIsPostedAtOnceInOrder) {
    HandClock clock;
    platform::NotificationReceiver receiver;
    CNoticeBatch batch(clock);
    batch.SetTarget(receiver.target());
    std::vector<Event> events = ThreeFiles();
    for (const Event& e : events) {
        batch.Post(e.first, e.second);
    }
    std::vector<platform::Notification> posted = Posted(receiver);
    ASSERT_EQ(posted.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(posted[i].message, WM_DOWNLOAD_EVENT);
        EXPECT_EQ(posted[i].wParam, static_cast<uintptr_t>(events[i].first));
        EXPECT_EQ(posted[i].lParam, events[i].second);
    }
}

// Gathered, the display gets a few posts, not one per notification, and
// ends showing what every notification would have shown, however the
// notifications fall between the repaints.
TEST(NoticeBatchTest, GatheredTheDisplayEndsAsWithEveryNotification) {
    std::vector<Event> events = ThreeFiles();
    Shown expected;
    for (const Event& e : events) {
        Take(&expected, e.first, e.second);
    }
    // Milliseconds between one notification and the next.
    for (uint64_t step : {0u, 1u, 7u, 60u, 199u, 200u, 450u}) {
        HandClock clock;
        platform::NotificationReceiver receiver;
        CNoticeBatch batch(clock);
        batch.SetTarget(receiver.target());
        batch.SetInterval(kIntervalMs);
        for (const Event& e : events) {
            batch.Post(e.first, e.second);
            clock.now += step;
        }
        batch.Flush();
        std::vector<platform::Notification> posted = Posted(receiver);
        Shown shown;
        for (const auto& n : posted) {
            Take(&shown, n.wParam, n.lParam);
        }
        EXPECT_TRUE(shown == expected) << "step " << step;
        // At most one post of each kind per interval, and one of each at the flush.
        uint64_t span = step * events.size();
        EXPECT_LE(posted.size(), 3 * (span / kIntervalMs + 2)) << "step " << step;
        if (step >= kIntervalMs) {
            EXPECT_EQ(posted.size(), events.size()) << "step " << step;
        }
    }
}

TEST(NoticeBatchTest, TheFirstNotificationAndTheFirstAfterTheIntervalGoAtOnce) {
    HandClock clock;
    platform::NotificationReceiver receiver;
    CNoticeBatch batch(clock);
    batch.SetTarget(receiver.target());
    batch.SetInterval(kIntervalMs);

    batch.Post(DOWNLOAD_CONNECTED, 0);
    std::vector<platform::Notification> posted = Posted(receiver);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, static_cast<uintptr_t>(DOWNLOAD_CONNECTED));

    // Within the interval: held, the later position replacing the earlier.
    clock.now += kIntervalMs - 1;
    batch.Post(DOWNLOAD_LENGTH, 900);
    batch.Post(DOWNLOAD_PROGRESS, 100);
    batch.Post(DOWNLOAD_PROGRESS, 500);
    EXPECT_TRUE(Posted(receiver).empty());

    // The interval has passed: what is held goes with it, in the order of
    // each kind's last notification.
    clock.now += 1;
    batch.Post(DOWNLOAD_PROGRESS, 900);
    batch.Post(DOWNLOAD_DONE, 0);
    posted = Posted(receiver);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].wParam, static_cast<uintptr_t>(DOWNLOAD_LENGTH));
    EXPECT_EQ(posted[0].lParam, 900);
    EXPECT_EQ(posted[1].wParam, static_cast<uintptr_t>(DOWNLOAD_PROGRESS));
    EXPECT_EQ(posted[1].lParam, 900);

    batch.Flush();
    posted = Posted(receiver);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, static_cast<uintptr_t>(DOWNLOAD_DONE));
    batch.Flush();
    EXPECT_TRUE(Posted(receiver).empty());
}

}  // namespace
