#pragma once
// The clock the host programs measure their waits and time-outs on:
// monotonic, so that setting the wall clock moves no deadline.
#include <cstdint>
#include <ctime>

// Milliseconds since some fixed moment (the system's start).
[[nodiscard]] inline int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
