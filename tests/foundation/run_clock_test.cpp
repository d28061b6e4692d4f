/*
 * Feeds a series of times to a clock made with a longest pause of 1000 and checks the running
 * total, to which a longer pause adds nothing.
 */
#include "foundation/run_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(run_clock, counts_the_pauses_of_a_caller_that_looks_often_and_leaves_out_a_longer_one) {
  run_clock ran(1000);
  EXPECT_FALSE(ran.is_started());
  EXPECT_EQ(ran.sample(5000), 0) << "the first sample starts it";
  EXPECT_EQ(ran.sample(5600), 600);
  EXPECT_EQ(ran.sample(6600), 1600) << "a pause of the longest length still counts";
  EXPECT_FALSE(ran.stood_still());
  EXPECT_EQ(ran.sample(76'600), 1600) << "a standstill of 70 s";
  EXPECT_TRUE(ran.stood_still());
  // Counting resumes from the sample after the standstill: 76900 - 76600 adds 300 to 1600.
  EXPECT_EQ(ran.sample(76'900), 1900);
}

}  // namespace
