// The time the receive loop goes by: the steady clock in the product, a
// clock moved by hand in tests, so that waits of a minute take none.
#pragma once

#include <chrono>
#include <cstdint>

class IMonotonicClock {
public:
    virtual ~IMonotonicClock() = default;
    // Milliseconds since a fixed start; never goes back.
    virtual uint64_t NowMs() = 0;
};

class CSteadyClock : public IMonotonicClock {
public:
    uint64_t NowMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};
