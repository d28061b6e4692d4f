#pragma once

#include <chrono>
#include <optional>

/// The time for which a connection's engine ran, told by the connection's ticks. A gap between two ticks that is
/// longer than `longest_held_up` means that the process stood still (a debugger, a suspended virtual machine, a host
/// deep in swap): that counts as a single tick, for it was neither the peer's silence nor its slowness. The timer then
/// makes up for the ticks that it missed, back to back, and those are not worth a tick each. A plain value.
class udt_run_time {
 public:
  /// Longer than a loop that is busy holds a tick up, and short enough to count for little.
  static constexpr std::chrono::seconds longest_held_up{1};
  /// The UDT library gives up on a silent peer after 45.9 s at the soonest (153 time-outs of at least 300 ms), and
  /// then still announces its end. This is 5.9 s under that, for its timers and ours. Our own engine gives up after
  /// 30 s, and silently.
  static constexpr std::chrono::seconds long_enough_for_a_peer_to_give_up{40};

  explicit udt_run_time(std::chrono::nanoseconds tick) : tick_(tick) {}

  /// Counts from `now` on.
  void restart(std::chrono::nanoseconds now);
  /// For each tick. False for one that comes so soon after the last that the timer has merely made up for it.
  bool on_tick(std::chrono::nanoseconds now);
  /// For each packet from the peer, which the loop may take before the first tick after a standstill.
  void on_arrival(std::chrono::nanoseconds now) { note_standstill(now); }

  /// The run time at `now`, counted from some start of its own.
  std::chrono::nanoseconds at(std::chrono::nanoseconds now) const { return counted_ + count(now - last_tick_); }
  /// Whether a standstill long enough for a peer to give up on us ended less than `window` before `now`.
  bool stood_still_within(std::chrono::nanoseconds window, std::chrono::nanoseconds now) const {
    return resumed_ && now - *resumed_ < window;
  }

 private:
  std::chrono::nanoseconds count(std::chrono::nanoseconds gap) const { return gap > longest_held_up ? tick_ : gap; }
  void note_standstill(std::chrono::nanoseconds now);

  std::chrono::nanoseconds tick_;
  std::chrono::nanoseconds last_tick_{};
  /// The run time at `last_tick_`.
  std::chrono::nanoseconds counted_{};
  /// When the engine went on after the latest standstill that was long enough.
  std::optional<std::chrono::nanoseconds> resumed_;
};
