#include "engine/checks/stream_aside.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The blocks between caller and helper: 1 MiB while a helper runs. The
// caller waits only when the helper is four blocks behind.
constexpr size_t kBlocks = 4;
constexpr size_t kBlockBytes = 256 * 1024;

}  // namespace

struct CStreamAside::Helper {
    explicit Helper(const Consumer& take)
        : consumer(take), memory(new char[kBlocks * kBlockBytes]) {}

    char* Block(uint64_t n) { return memory.get() + (n % kBlocks) * kBlockBytes; }

    // The helper thread: gives each block handed to it, in order, to the
    // consumer, until told that no more come (or that they are not wanted).
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (digested == handed && !ending && !abandoned) {
                helperWaits = true;
                changed.wait(lock);
                helperWaits = false;
            }
            if (abandoned || digested == handed) {
                return;
            }
            uint64_t n = digested;
            lock.unlock();
            consumer(Block(n), sizes[n % kBlocks]);
            lock.lock();
            ++digested;
            if (callerWaits) {
                changed.notify_one();
            }
        }
    }

    // The caller's side. Block `handed` is the caller's alone until it is
    // handed on, which is at once, full or not: the helper works beside the
    // caller's next step.
    void Feed(const char* data, size_t length) {
        while (length > 0) {
            WaitForFreeBlock();
            size_t take = std::min(length, kBlockBytes);
            std::memcpy(Block(handed), data, take);
            HandOn(take);
            data += take;
            length -= take;
        }
    }

    void WaitForFreeBlock() {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded by the helper's own pace: it waits on nothing else.
        while (handed - digested == kBlocks) {
            callerWaits = true;
            changed.wait(lock);
            callerWaits = false;
        }
    }

    void HandOn(size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        sizes[handed % kBlocks] = size;
        ++handed;
        if (helperWaits) {
            changed.notify_one();
        }
    }

    // Ends the helper: after the blocks given to it, or at once.
    void Stop(bool finish) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            abandoned = !finish;
            changed.notify_one();
        }
        thread.join();
    }

    const Consumer& consumer;
    std::unique_ptr<char[]> memory;
    size_t sizes[kBlocks] = {};

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t handed = 0;
    uint64_t digested = 0;
    bool ending = false;
    bool abandoned = false;
    bool callerWaits = false;
    bool helperWaits = false;
    std::thread thread;
};

CStreamAside::CStreamAside(Consumer consumer) : m_consumer(std::move(consumer)) {}

CStreamAside::~CStreamAside() {
    if (m_helper) {
        m_helper->Stop(false);
    }
}

bool CStreamAside::Start() {
    if (m_helper) {
        return true;
    }
    try {
        auto helper = std::make_unique<Helper>(m_consumer);
        helper->thread = std::thread([h = helper.get()] { h->Run(); });
        m_helper = std::move(helper);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;  // no thread to be had
    }
}

void CStreamAside::Feed(const char* data, size_t size) { m_helper->Feed(data, size); }

void CStreamAside::Finish() {
    if (m_helper) {
        m_helper->Stop(true);
        m_helper.reset();
    }
}
