#include "proxy/flow_counter.h"

#include <gtest/gtest.h>

namespace {

TEST(flow_counter, rates_the_last_five_seconds_and_the_current_one) {
  flow_counter flow(0);
  flow.add(7000);
  EXPECT_EQ(flow.get_rate(900), 7000);
  flow.roll(1000);
  EXPECT_EQ(flow.get_rate(2000), 3500);

  for (int second = 2; second <= 6; ++second) {
    flow.add(1000);
    flow.roll(second * 1000);
  }
  flow.add(500);
  EXPECT_EQ(flow.get_rate(6250), 1047) << "the first second has left the window";
  EXPECT_EQ(flow.total_bytes(), 12500);
  EXPECT_EQ(flow.total_transfers(), 7);
}

TEST(flow_counter, stays_right_at_high_rates_and_then_saturates) {
  flow_counter flow(0);
  for (int second = 1; second <= 5; ++second) {
    flow.add(1'000'000'000);
    flow.roll(second * 1000);
  }
  EXPECT_EQ(flow.get_rate(5000), 1'000'000'000);
  flow.add(20'000'000'000);
  EXPECT_EQ(flow.get_rate(5000), INT32_MAX);
}

}  // namespace
