#include "proxy/tcp_leg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(delivery_watch, gives_up_once_what_waits_has_not_shrunk_for_10_s_of_the_time_that_the_relay_ran) {
  constexpr std::int64_t patience = std::chrono::milliseconds(delivery_watch::patience).count();
  const struct {
    const char* name;
    /// Looks every 50 ms from 0; `standstill_at` and `standstill_ms` leave out the looks of one gap.
    std::int64_t (*waiting)(std::int64_t ms);
    std::int64_t standstill_at_ms;
    std::int64_t standstill_ms;
    std::int64_t over_at_ms;  // -1 for not within two minutes of looks
  } cases[] = {
      {"shrinking", [](std::int64_t ms) { return 1'000'000 - ms; }, -1, 0, -1},
      {"stuck", [](std::int64_t) { return std::int64_t{1000}; }, -1, 0, patience},
      {"delivered", [](std::int64_t ms) { return ms < 3000 ? std::int64_t{1000} : 0; }, -1, 0, 3000},
      // The first look after the standstill of 70 s comes at 75 s; 5 s of patience were spent before it.
      {"stuck across a standstill", [](std::int64_t) { return std::int64_t{1000}; }, 5000, 70'000,
       75'000 + patience - 5000},
      {"stuck across a gap that the loop can cause", [](std::int64_t) { return std::int64_t{1000}; }, 5000, 1000,
       patience},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delivery_watch watch;
    std::int64_t over_ms = -1;
    for (std::int64_t ms = 0; ms <= 120'000 && over_ms < 0; ms += 50) {
      if (c.standstill_at_ms >= 0 && ms > c.standstill_at_ms && ms < c.standstill_at_ms + c.standstill_ms) continue;
      if (watch.is_over(c.waiting(ms), ms)) over_ms = ms;
    }
    EXPECT_EQ(over_ms, c.over_at_ms);
  }
}

}  // namespace
