// The helper threads' queue: with one thread the judgements are made in the
// order queued, so that waiting until a few are left means all before them
// are made; every verdict reaches its caller.
#include "engine/judge_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr auto kBound = std::chrono::seconds(30);

TEST(JudgePoolTest, OneThreadMakesThemInOrderAndWaitsUntilAFewAreLeft) {
    CJudgePool pool(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::mutex mutex;
    std::vector<int> made;
    constexpr int kJudgements = 5;
    std::unique_ptr<bool[]> verdicts(new bool[kJudgements]());
    for (int i = 0; i < kJudgements; ++i) {
        ASSERT_TRUE(pool.Add(
            [&, i] {
                if (i == 2 && opened.wait_for(kBound) != std::future_status::ready) {
                    return false;  // never opened: the verdicts below say so
                }
                std::lock_guard<std::mutex> lock(mutex);
                made.push_back(i);
                return i % 2 == 0;
            },
            &verdicts[i]));
    }
    // The third holds the thread: it and the two after it are left.
    pool.WaitUntilLeft(3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(made, (std::vector<int>{0, 1}));
    }
    EXPECT_EQ(pool.Left(), 3u);
    EXPECT_TRUE(verdicts[0]);
    EXPECT_FALSE(verdicts[1]);
    gate.set_value();
    pool.Wait();
    EXPECT_EQ(pool.Left(), 0u);
    EXPECT_EQ(made, (std::vector<int>{0, 1, 2, 3, 4}));
    for (int i = 0; i < kJudgements; ++i) {
        EXPECT_EQ(verdicts[i], i % 2 == 0) << i;
    }
}

TEST(JudgePoolTest, EveryVerdictOfSeveralThreadsArrivesBeforeWaitReturns) {
    CJudgePool pool(3);
    constexpr int kJudgements = 200;
    std::unique_ptr<bool[]> verdicts(new bool[kJudgements]());
    for (int i = 0; i < kJudgements; ++i) {
        ASSERT_TRUE(pool.Add([i] { return i % 3 != 0; }, &verdicts[i]));
    }
    pool.Wait();
    for (int i = 0; i < kJudgements; ++i) {
        EXPECT_EQ(verdicts[i], i % 3 != 0) << i;
    }
}

}  // namespace
