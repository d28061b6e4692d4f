#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

/// Estimates how fast data packets arrive, from the gaps between the latest ones. The UDT library sizes its congestion
/// window by the figure that our ACKs report. A plain value.
class udt_arrival_rate {
 public:
  void on_arrival(std::chrono::nanoseconds time);
  /// 1 while too few gaps agree with each other.
  std::int32_t packets_per_second() const;

 private:
  static constexpr std::size_t window = 16;

  std::optional<std::chrono::nanoseconds> last_arrival_;
  /// A ring, in which each gap replaces the oldest.
  std::array<std::chrono::nanoseconds, window> gaps_{};
  std::size_t gaps_seen_ = 0;
};
