#include "foundation/run_clock.h"

std::int64_t run_clock::sample(std::int64_t now_ms) {
  const std::int64_t pause_ms = last_ms_ ? now_ms - *last_ms_ : 0;
  if (pause_ms > longest_pause_ms_) {
    stood_still_ = true;
  } else {
    run_ms_ += pause_ms;
  }
  last_ms_ = now_ms;
  return run_ms_;
}
