#include "foundation/io_service_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>

#include "support/wait.h"

namespace gim {
namespace {

using namespace std::chrono_literals;

class runner : public testing::Test {
 protected:
  void post_report(int number) {
    loop->post(make_runnable([this, number] { reports.push(number); }));
  }

  /// Leaves the loop's thread inside a handler, which reports 0 and returns once the gate has been opened.
  void stop_while_busy() {
    loop->start();
    loop->post(make_runnable([this] {
      reports.push(-1);
      gate.pop();
      reports.push(0);
    }));
    reports.pop();
    loop->stop_with_timeout(10);
  }

  /// Posts a task that must never run, and returns what expires when that task is destroyed.
  std::weak_ptr<int> post_unwanted_task() {
    const auto token = std::make_shared<int>();
    loop->post(make_runnable([token] { ADD_FAILURE() << "a discarded task ran"; }));
    return token;
  }

  support::event_queue<int> reports;
  support::event_queue<bool> gate;
  std::unique_ptr<io_service_runner> loop = std::make_unique<io_service_runner>();
};

TEST_F(runner, keeps_tasks_for_the_next_start_and_runs_them_in_order) {
  loop->stop();
  loop->join();
  for (int round = 0; round < 200; ++round) {
    post_report(1);
    post_report(2);
    ASSERT_TRUE(reports.empty());
    loop->start();
    EXPECT_EQ(reports.pop(), 1);
    EXPECT_EQ(reports.pop(), 2);
    loop->stop();
    loop->start();  // a stop that overtakes the new thread must not be lost
    loop->stop();
  }
}

TEST_F(runner, goes_on_after_a_handler_throws_or_stops_the_loop) {
  loop->start();
  loop->post(make_runnable([] { throw std::runtime_error("lost work"); }));
  loop->post(make_runnable([this] { loop->event_loop()->stop(); }));
  post_report(1);
  EXPECT_EQ(reports.pop(), 1);
  loop->stop();
}

TEST_F(runner, discards_queued_tasks_when_it_goes) {
  const auto task = post_unwanted_task();
  EXPECT_FALSE(task.expired());
  loop.reset();
  EXPECT_TRUE(task.expired());
}

TEST_F(runner, runs_no_handler_beside_one_that_outlasted_a_timed_stop) {
  stop_while_busy();
  post_report(1);
  loop->start();
  EXPECT_THROW(reports.pop(100ms), std::runtime_error);
  gate.push(true);
  EXPECT_EQ(reports.pop(), 0);
  EXPECT_EQ(reports.pop(), 1);
  loop->stop();
}

TEST_F(runner, may_go_while_a_handler_outlasts_a_timed_stop) {
  stop_while_busy();
  const auto task = post_unwanted_task();
  loop->join();  // has no thread left to wait for
  loop.reset();
  gate.push(true);
  EXPECT_EQ(reports.pop(), 0);
  EXPECT_TRUE(support::eventually([&] { return task.expired(); }));
}

TEST_F(runner, join_waits_for_a_stop_without_making_one) {
  loop->start();
  auto joined = std::async(std::launch::async, [this] { loop->join(); });
  EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout);
  loop->stop();
  EXPECT_EQ(joined.wait_for(support::patience), std::future_status::ready);
}

}  // namespace
}  // namespace gim
