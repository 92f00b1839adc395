/*
 * Reads the system time in whole seconds: the run's default clock.
 */
#include "engine/run_clock.h"

#include <ctime>

int64_t WallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
