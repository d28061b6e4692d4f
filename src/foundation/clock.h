#pragma once

#include <chrono>
#include <cstdint>
#include <string>

/// The clock behind every time in milliseconds: CLOCK_MONOTONIC_RAW, truncated.
std::int64_t monotonic_now_ms();
/// The same clock at its full resolution.
std::chrono::nanoseconds monotonic_now();
/// Like the monotonic clock, but it goes on while the machine is suspended, as a peer's clock does: CLOCK_BOOTTIME.
std::int64_t boot_time_now_ms();

namespace gim {

/// The local wall-clock time, as in "2024-05-01 12:00:15.042".
std::string local_time_text();

}  // namespace gim
