// The clock a run reads: handed to it, so that a test can set the time.
#pragma once

#include <cstdint>

// Seconds since 1970, as the signed list's claims count them.
using RunClock = int64_t (*)();

// The system's clock.
int64_t WallClockSeconds();
