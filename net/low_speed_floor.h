// The low-speed rule of one client: fewer than bytesPerSecond × seconds bytes
// in the last `seconds` of waiting fails, whichever responses, requests sent
// ahead or connections the bytes belonged to. Only the time the client waits
// for bytes counts: the time between its own requests does not.
#pragma once

#include "net/monotonic_clock.h"

#include <cstddef>
#include <cstdint>

class CLowSpeedFloor {
public:
    explicit CLowSpeedFloor(IMonotonicClock& clock);

    // Sets the floor (0 for either turns it off) and forgets what was measured.
    void SetLimit(uint32_t bytesPerSecond, uint32_t seconds);
    // Forgets what was measured: a new server.
    void Forget();

    // The client waits for bytes from now on, until EndWait brings `bytes`
    // (0 when none came).
    void BeginWait();
    void EndWait(uint64_t bytes);

    // Whether the last window of waiting brought fewer bytes than the floor.
    bool Breached() const;
    // How long the next wait may last before the window moves on and
    // Breached() may change.
    uint32_t MsUntilNextJudgement() const;

private:
    // The window moves in steps of a slot; one more slot than the window is
    // kept, so that what is judged always spans a whole window.
    static constexpr size_t kSlotsPerWindow = 20;
    static constexpr size_t kSlots = kSlotsPerWindow + 1;

    bool On() const { return m_windowMs > 0; }
    void Advance(uint64_t waitedMs);

    IMonotonicClock& m_clock;
    uint64_t m_windowMs = 0;
    uint64_t m_slotMs = 1;
    uint64_t m_bytesNeeded = 0;
    uint64_t m_waitedMs = 0;  // waiting time so far, the window's own clock
    uint64_t m_waitBegan = 0;
    uint64_t m_slotBytes[kSlots] = {};  // slot i of the waiting time is at i % kSlots
};
