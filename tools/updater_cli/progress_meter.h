// How far a transfer has come, as the console shows it: bytes, total, rate
// and time left. On a terminal one line redrawn in place with "\r", at most
// ten times a second; elsewhere (a pipe, a file) a whole line at most every
// five seconds, so that a log stays short; or nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

enum class ProgressStyle {
    Redrawn,  // a terminal
    Lines,    // a pipe or a file
    None,     // scripts that want the rows and the closing line only
};

// "1048576 of 2186308 bytes (47%), 200.0 KiB/s, 6 s left"; an unknown total
// (0) shows the bytes alone, an unknown rate (negative) no rate nor time.
std::string ProgressText(uint64_t stored, uint64_t total, double bytesPerSecond);

class CProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRedrawEvery = std::chrono::milliseconds(100);
    static constexpr Clock::duration kLineEvery = std::chrono::seconds(5);

    explicit CProgressMeter(ProgressStyle style) : m_style(style) {}

    // A transfer of `total` bytes (0: not known) begins.
    void Begin(uint64_t total);
    // `stored` bytes of it are there at `now`: what to write (empty: nothing yet).
    std::string Update(uint64_t stored, Clock::time_point now);
    // What takes a redrawn line off the screen before another line is
    // printed (empty when none is there).
    std::string Clear();

private:
    ProgressStyle m_style;
    uint64_t m_total = 0;
    bool m_measuring = false;  // m_firstStored and m_firstAt hold this transfer's first update
    uint64_t m_firstStored = 0;
    Clock::time_point m_firstAt;
    bool m_shownOnce = false;  // m_shownAt holds when progress was last written, in any transfer
    Clock::time_point m_shownAt;
    size_t m_drawn = 0;  // characters of the redrawn line on the screen
};
