/*
 * Helper threads are started by Add, one per call until the pool's count is reached, and they
 * share one mutex-guarded queue. Each Run loop takes the front judgement and counts it busy while
 * it runs unlocked, then stores its verdict and wakes the waiters. Every wait compares queued plus
 * busy with its target.
 */
#include "engine/judge_pool.h"

#include <system_error>

CJudgePool::~CJudgePool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_queued.notify_all();
    // Run returns only once the queue is empty, so judgements still queued are made before these
    // joins return.
    for (std::thread& thread : m_running) {
        thread.join();
    }
}

bool CJudgePool::Add(Judgement judgement, bool* verdict) {
    if (m_running.size() < m_threads) {
        try {
            m_running.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            // A thread that fails to start after the first is no failure: the judgement is still
            // queued for the threads already running.
            if (m_running.empty()) {
                return false;  // no helper at all: judged by the caller
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace_back(std::move(judgement), verdict);
    }
    m_queued.notify_one();
    return true;
}

void CJudgePool::Wait() { WaitUntilLeft(0); }

void CJudgePool::WaitUntilLeft(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Bounded by the judgements themselves: each reads one file.
    m_done.wait(lock, [this, count] { return m_queue.size() + m_busy <= count; });
}

size_t CJudgePool::Left() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size() + m_busy;
}

void CJudgePool::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_ending; });
        if (m_queue.empty()) {
            return;  // ending, with nothing left
        }
        std::pair<Judgement, bool*> next = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        bool verdict = next.first();
        lock.lock();
        *next.second = verdict;
        --m_busy;
        m_done.notify_all();  // one fewer left
    }
}
