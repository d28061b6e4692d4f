#pragma once

#include <array>
#include <cstdint>

#include "foundation/clock.h"

/// Meters one direction of one connection: the total, and the rate over the last five seconds and the current one.
/// Not locked.
class flow_counter {
 public:
  explicit flow_counter(std::int64_t now_ms = monotonic_now_ms()) : last_roll_ms_(now_ms) {}

  /// Counts one transfer.
  void add(std::int64_t bytes);
  /// Ends the current second.
  void roll(std::int64_t now_ms = monotonic_now_ms());
  /// Bytes per second, saturating. Before the first roll, the bytes so far.
  std::int32_t get_rate(std::int64_t now_ms = monotonic_now_ms()) const;

  std::int64_t total_bytes() const { return total_.bytes; }
  std::int64_t total_transfers() const { return total_.transfers; }

 private:
  struct sample {
    std::int64_t bytes = 0;
    std::int64_t transfers = 0;
  };

  std::int64_t last_roll_ms_;
  std::array<sample, 5> samples_;
  std::size_t roll_count_ = 0;
  sample total_;
  sample current_;
};
