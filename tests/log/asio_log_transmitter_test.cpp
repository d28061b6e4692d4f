#include "log/asio_log_transmitter.h"

#include <gtest/gtest.h>

#include "support/recording_filter.h"

namespace gim {
namespace {

/// Stands for a slow disk: records a line, then waits for leave to return.
struct gated_filter : support::recording_filter {
  void write(const char* line, int length) override {
    recording_filter::write(line, length);
    gate.pop();
  }

  support::event_queue<bool> gate;
};

class thread_hop : public testing::Test {
 protected:
  thread_hop() { hop->set_next(sink.get()); }

  ref_ptr<gated_filter> sink = new gated_filter;
  ref_ptr<log_filter> hop = new asio_log_transmitter;
};

TEST_F(thread_hop, holds_copies_of_lines_while_stopped_and_delivers_them_after_a_start) {
  for (const std::string expected : {"first", "again"}) {
    std::string line = expected;
    hop->write(line.c_str(), 5);
    line = "later";
    EXPECT_TRUE(sink->lines.empty());
    EXPECT_TRUE(hop->start());
    EXPECT_EQ(sink->lines.pop(), expected);
    sink->gate.push(true);
    hop->stop();
  }
}

TEST_F(thread_hop, delivers_its_backlog_before_it_stops) {
  constexpr int backlog = 500;
  hop->start();
  for (int i = 0; i < backlog; ++i) hop->write(std::to_string(1000 + i).c_str(), 4);

  auto stopped = std::async(std::launch::async, [this] { hop->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  for (int i = 0; i < backlog; ++i) sink->gate.push(true);
  stopped.get();
  for (int i = 0; i < backlog; ++i) ASSERT_EQ(sink->lines.pop({}), std::to_string(1000 + i));
}

TEST_F(thread_hop, is_destroyed_with_lines_still_queued) {
  hop->write("never", 5);
  hop.reset();
  EXPECT_EQ(sink->ref_count(), 1);
  EXPECT_TRUE(sink->lines.empty());
}

TEST_F(thread_hop, gives_up_on_a_stuck_link_and_keeps_it_alive_until_it_returns) {
  hop->start();
  hop->write("stuck", 5);
  hop->write("never", 5);
  EXPECT_EQ(sink->lines.pop(), "stuck");
  hop.reset();
  EXPECT_GT(sink->ref_count(), 1);

  sink->gate.push(true);
  EXPECT_TRUE(support::eventually([this] { return sink->ref_count() == 1; }));
  EXPECT_TRUE(sink->lines.empty());
}

}  // namespace
}  // namespace gim
