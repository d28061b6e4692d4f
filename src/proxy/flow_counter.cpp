#include "proxy/flow_counter.h"

#include <algorithm>
#include <utility>

void flow_counter::add(std::int64_t bytes) {
  for (sample* sum : {&current_, &total_}) {
    sum->bytes += bytes;
    ++sum->transfers;
  }
}

void flow_counter::roll(std::int64_t now_ms) {
  last_roll_ms_ = now_ms;
  samples_[roll_count_++ % samples_.size()] = std::exchange(current_, {});
}

std::int32_t flow_counter::get_rate(std::int64_t now_ms) const {
  constexpr std::int64_t ms_per_second = 1000;
  std::int64_t window_bytes = current_.bytes;
  for (const sample& second : samples_) window_bytes += second.bytes;

  const auto whole_seconds = static_cast<std::int64_t>(std::min(roll_count_, samples_.size()));
  const std::int64_t window_ms =
      whole_seconds == 0 ? ms_per_second : whole_seconds * ms_per_second + (now_ms - last_roll_ms_);
  return static_cast<std::int32_t>(std::min<std::int64_t>(window_bytes * ms_per_second / window_ms, INT32_MAX));
}
