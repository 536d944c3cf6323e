#pragma once

#include <ctime>

// Milliseconds of CPU time on `clock` (CLOCK_THREAD_CPUTIME_ID: the calling thread's own, which
// is what the GUI-thread targets count).
inline double cpuMilliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
