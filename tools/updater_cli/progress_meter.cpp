/*
 * Formats and paces the progress of one transfer after another. ProgressText turns bytes, total
 * and rate into text, and CProgressMeter::Update decides per style whether to write it now. The
 * rate is measured from the transfer's first update, and a redrawn line is padded with spaces so
 * that a shorter one covers a longer one. Begin must come before each transfer to reset the total
 * and the rate's starting point, while the time of the last write carries over from one transfer
 * to the next. Clear takes a redrawn line away before other output.
 */
#include "progress_meter.h"

#include <cstdio>

namespace {

std::string RateText(double bytesPerSecond) {
    char text[32];
    // From 1048576 bytes a second it shows MiB, below that KiB: 204800 shows as "200.0 KiB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else {
        snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    }
    return text;
}

std::string SecondsText(uint64_t seconds) {
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    std::string rest = std::to_string(seconds % 60);
    // 125 seconds shows as "2 min 5 s".
    return std::to_string(seconds / 60) + " min " + rest + " s";
}

}  // namespace

std::string ProgressText(uint64_t stored, uint64_t total, double bytesPerSecond) {
    std::string text = std::to_string(stored);
    if (total > 0) {
        text += " of " + std::to_string(total) + " bytes (" +
                std::to_string(stored >= total ? 100 : stored * 100 / total) + "%)";
    } else {
        text += " bytes";
    }
    if (bytesPerSecond > 0) {
        text += ", " + RateText(bytesPerSecond);
        if (total > stored) {
            // Rounded to the nearest second: (2186308 - 1048576) / 204800 is 5.56, and with 0.5
            // added it truncates to 6 s.
            double left = static_cast<double>(total - stored) / bytesPerSecond;
            text += ", " + SecondsText(static_cast<uint64_t>(left + 0.5)) + " left";
        }
    }
    return text;
}

void CProgressMeter::Begin(uint64_t total) {
    m_total = total;
    m_measuring = false;
}

std::string CProgressMeter::Update(uint64_t stored, Clock::time_point now) {
    if (m_style == ProgressStyle::None) {
        return {};
    }
    // The rate counts from this transfer's first update: bytes held from
    // before it (a resumed part) are not bytes that came at this rate.
    if (!m_measuring) {
        m_measuring = true;
        m_firstStored = stored;
        m_firstAt = now;
    }
    Clock::duration every = m_style == ProgressStyle::Redrawn ? kRedrawEvery : kLineEvery;
    // The very first update is always written, because m_shownOnce is still false.
    if (m_shownOnce && now - m_shownAt < every) {
        return {};
    }
    m_shownOnce = true;
    m_shownAt = now;
    double seconds = std::chrono::duration<double>(now - m_firstAt).count();
    // The rate is -1 when no time has passed or no new bytes came, so ProgressText leaves out both
    // rate and time left.
    double rate = seconds > 0 && stored > m_firstStored
                      ? static_cast<double>(stored - m_firstStored) / seconds
                      : -1.0;
    std::string text = "    " + ProgressText(stored, m_total, rate);
    if (m_style == ProgressStyle::Lines) {
        return text + "\n";
    }
    // Only a Redrawn line gets here, since Lines returned above.
    if (text.size() < m_drawn) {
        text.append(m_drawn - text.size(), ' ');  // what is left of a longer line
    }
    m_drawn = text.size();
    return "\r" + text;
}

std::string CProgressMeter::Clear() {
    if (m_drawn == 0) {
        return {};
    }
    std::string blank = "\r" + std::string(m_drawn, ' ') + "\r";
    m_drawn = 0;
    return blank;
}
