/*
 * Checks a minimum transfer rate over a sliding window that counts only time spent waiting for
 * bytes. BeginWait stamps the clock. EndWait adds the elapsed wait to m_waitedMs and books the
 * bytes into the ring slot for that moment. Breached sums the ring once a whole window has been
 * waited. MsUntilNextJudgement says how long the next wait may last before the verdict can change.
 */
#include "net/low_speed_floor.h"

CLowSpeedFloor::CLowSpeedFloor(IMonotonicClock& clock) : m_clock(clock) {}

void CLowSpeedFloor::SetLimit(uint32_t bytesPerSecond, uint32_t seconds) {
    if (bytesPerSecond == 0 || seconds == 0) {
        m_windowMs = 0;
    } else {
        m_windowMs = static_cast<uint64_t>(seconds) * 1000;
        // Rounded up: the slots of a window never span less than the window.
        m_slotMs = (m_windowMs + kSlotsPerWindow - 1) / kSlotsPerWindow;
        m_bytesNeeded = static_cast<uint64_t>(bytesPerSecond) * seconds;
    }
    Forget();
}

void CLowSpeedFloor::Forget() {
    m_waitedMs = 0;
    for (uint64_t& bytes : m_slotBytes) {
        bytes = 0;
    }
}

void CLowSpeedFloor::BeginWait() { m_waitBegan = m_clock.NowMs(); }

void CLowSpeedFloor::EndWait(uint64_t bytes) {
    if (!On()) {
        return;
    }
    uint64_t now = m_clock.NowMs();
    Advance(now > m_waitBegan ? now - m_waitBegan : 0);
    m_slotBytes[(m_waitedMs / m_slotMs) % kSlots] += bytes;
}

void CLowSpeedFloor::Advance(uint64_t waitedMs) {
    uint64_t from = m_waitedMs / m_slotMs;
    m_waitedMs += waitedMs;
    uint64_t to = m_waitedMs / m_slotMs;
    // The slots the window has left are reused for the time now: empty.
    for (uint64_t slot = from + 1; slot <= to && slot <= from + kSlots; ++slot) {
        m_slotBytes[slot % kSlots] = 0;
    }
}

bool CLowSpeedFloor::Breached() const {
    if (!On() || m_waitedMs < m_windowMs) {
        return false;  // not a whole window of waiting yet
    }
    uint64_t bytes = 0;
    for (uint64_t slotBytes : m_slotBytes) {
        bytes += slotBytes;
    }
    return bytes < m_bytesNeeded;
}

uint32_t CLowSpeedFloor::MsUntilNextJudgement() const {
    if (!On()) {
        return UINT32_MAX;
    }
    // After a full window the answer is the distance to the next slot boundary: at 61200 ms waited
    // with 3000 ms slots, it is 1800 ms.
    uint64_t next = m_waitedMs < m_windowMs ? m_windowMs : (m_waitedMs / m_slotMs + 1) * m_slotMs;
    uint64_t ms = next - m_waitedMs;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}
