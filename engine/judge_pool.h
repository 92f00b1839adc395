// Judgements made on a few helper threads while the worker goes on: a
// staged file read through and checked while the next files are staged (the
// batch waits for them all before it makes anything durable), an archive
// unpacked and checked while the next ones are fetched. The threads start
// with the first judgement and last as long as the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CJudgePool {
public:
    using Judgement = std::function<bool()>;

    explicit CJudgePool(size_t threads) : m_threads(threads) {}
    // Waits for every judgement queued; the threads end.
    ~CJudgePool();
    CJudgePool(const CJudgePool&) = delete;
    CJudgePool& operator=(const CJudgePool&) = delete;

    // Queues `judgement`; its outcome goes to `*verdict`, which the caller
    // keeps, and reads only once a wait has shown it made. False, with
    // nothing queued, when no helper thread could be had: the caller judges
    // itself.
    bool Add(Judgement judgement, bool* verdict);
    // Waits until every judgement queued has been made.
    void Wait();
    // Waits until at most `count` judgements are queued or being made. With
    // one thread they are made in the order queued: all but the last
    // `count` queued are then made.
    void WaitUntilLeft(size_t count);
    // How many are queued or being made, now.
    size_t Left();

private:
    void Run();

    const size_t m_threads;
    std::vector<std::thread> m_running;
    std::mutex m_mutex;
    std::condition_variable m_queued;  // a judgement to make, or the end
    std::condition_variable m_done;    // none queued or being made
    std::deque<std::pair<Judgement, bool*>> m_queue;
    size_t m_busy = 0;
    bool m_ending = false;
};
