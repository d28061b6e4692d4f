#pragma once

#include <atomic>

// Failures that loopback never produces by itself. Each number says how many of the next calls fail.

namespace system_faults {

inline std::atomic<int> accepts_without_descriptors{0};
inline std::atomic<int> listens_on_a_taken_port{0};
inline std::atomic<int> sends_into_a_full_buffer{0};

}  // namespace system_faults
