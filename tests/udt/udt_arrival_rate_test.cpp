/*
 * Feeds made-up arrival times to the estimator and checks the packet rate that it derives from the
 * gaps between them.
 */
#include "udt/udt_arrival_rate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(arrival_rate, is_the_mean_of_the_recent_gaps_that_agree) {
  struct run {
    int count;
    std::chrono::nanoseconds gap;
  };
  const struct {
    const char* what;
    std::vector<run> gaps;
    // With 14 gaps of 1 ms, one of 8 ms and one of 0.125 ms, 16 gaps last 22.125 ms, which makes
    // 723 a second. A rate below one a second also reads 1.
    std::int32_t rate;
  } cases[] = {
      {"no gap", {}, 1},
      {"too few", {{8, 1ms}}, 1},
      {"just enough", {{9, 1ms}}, 1000},
      {"pauses and hiccups left out", {{3, 8001us}, {10, 1ms}, {3, 124us}}, 1000},
      {"a factor of 8 is kept", {{14, 1ms}, {1, 8ms}, {1, 125us}}, 723},
      {"no majority", {{8, 1us}, {8, 1ms}}, 1},
      {"older ones forgotten", {{100, 2ms}, {16, 1ms}}, 1000},
      {"finer than microseconds", {{16, 500ns}}, 2'000'000},
      {"faster than the clock", {{16, 0ns}}, 1},
      {"slower than one a second", {{16, 5s}}, 1},
  };
  for (const auto& c : cases) {
    udt_arrival_rate rate;
    std::chrono::nanoseconds now = 1h;
    // Opens the first gap, so a count of 9 takes ten arrivals.
    rate.on_arrival(now);
    for (const run& each : c.gaps) {
      for (int i = 0; i < each.count; ++i) rate.on_arrival(now += each.gap);
    }
    EXPECT_EQ(rate.packets_per_second(), c.rate) << c.what;
  }
}

}  // namespace
