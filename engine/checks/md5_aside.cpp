#include "engine/checks/md5_aside.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The blocks between caller and helper: 1 MiB while a helper runs. The
// caller waits only when the helper is four blocks behind.
constexpr size_t kBlocks = 4;
constexpr size_t kBlockBytes = 256 * 1024;

}  // namespace

struct CMd5Aside::Helper {
    explicit Helper(CMD5& digest) : md5(digest), memory(new char[kBlocks * kBlockBytes]) {}

    char* Block(uint64_t n) { return memory.get() + (n % kBlocks) * kBlockBytes; }

    // The helper thread: digests each block handed to it, in order, until
    // told that no more come (or that the digest is not wanted).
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
            md5.Update(Block(n), sizes[n % kBlocks]);
            lock.lock();
            ++digested;
            if (callerWaits) {
                changed.notify_one();
            }
        }
    }

    // The caller's side. The block being filled is block `handed`, the
    // caller's alone until it is handed on.
    void Feed(const char* data, size_t length) {
        while (length > 0) {
            if (filling == 0) {
                WaitForFreeBlock();
            }
            size_t take = std::min(length, kBlockBytes - filling);
            std::memcpy(Block(handed) + filling, data, take);
            filling += take;
            data += take;
            length -= take;
            if (filling == kBlockBytes) {
                HandOn();
            }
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

    void HandOn() {
        std::lock_guard<std::mutex> lock(mutex);
        sizes[handed % kBlocks] = filling;
        ++handed;
        filling = 0;
        if (helperWaits) {
            changed.notify_one();
        }
    }

    // Ends the helper: after the blocks given to it, or at once.
    void Stop(bool finish) {
        if (finish && filling > 0) {
            HandOn();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            abandoned = !finish;
            changed.notify_one();
        }
        thread.join();
    }

    CMD5& md5;
    std::unique_ptr<char[]> memory;
    size_t sizes[kBlocks] = {};
    size_t filling = 0;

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

CMd5Aside::CMd5Aside() = default;

CMd5Aside::~CMd5Aside() {
    if (m_helper) {
        m_helper->Stop(false);
    }
}

void CMd5Aside::Update(const void* data, size_t length) {
    if (!m_helper && !m_helperRefused && m_inPlace + length > kInPlaceBytes) {
        try {
            auto helper = std::make_unique<Helper>(m_md5);
            helper->thread = std::thread([h = helper.get()] { h->Run(); });
            m_helper = std::move(helper);
        } catch (const std::bad_alloc&) {
            m_helperRefused = true;
        } catch (const std::system_error&) {
            m_helperRefused = true;  // no thread to be had: digest in place
        }
    }
    if (m_helper) {
        m_helper->Feed(static_cast<const char*>(data), length);
        return;
    }
    m_md5.Update(data, length);
    m_inPlace += length;
}

CMD5::Digest CMd5Aside::Final() {
    if (m_helper) {
        m_helper->Stop(true);
        m_helper.reset();
    }
    m_inPlace = 0;
    m_helperRefused = false;
    return m_md5.Final();
}
