#pragma once

#include <cstdint>
#include <optional>

#include "foundation/clock.h"

/// The time for which the process ran, as a caller that looks often samples it. A pause between two samples that is
/// longer than `longest_pause_ms`, far longer than any of the caller's own, means that the process stood still: a
/// debugger, a suspended virtual machine, a host deep in swap. That time is left out, for it says nothing of a peer or
/// a link. A plain value, for one thread.
class run_clock {
 public:
  explicit run_clock(std::int64_t longest_pause_ms) : longest_pause_ms_(longest_pause_ms) {}

  /// The run time since the first sample, which starts it at 0.
  std::int64_t sample(std::int64_t now_ms = monotonic_now_ms());
  bool is_started() const { return last_ms_.has_value(); }
  /// Whether some pause was left out.
  bool stood_still() const { return stood_still_; }

 private:
  std::int64_t longest_pause_ms_;
  std::optional<std::int64_t> last_ms_;
  std::int64_t run_ms_ = 0;
  bool stood_still_ = false;
};
