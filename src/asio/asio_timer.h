#pragma once

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>

#include "asio/listenable_mixin.h"
#include "asio/timer.h"
#include "foundation/clock.h"

namespace gim {
namespace detail {

/// `monotonic_now_ms` as a clock that Asio can wait on.
struct timer_traits {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<timer_traits>;
  static constexpr bool is_steady = true;

  static time_point now() { return time_point(duration(monotonic_now_ms())); }
};

struct dummy_timer_listener : timer_listener {
  void on_timer_elapsed(timer*) override {}
};

struct checked_timer_listener final : dummy_timer_listener {};

}  // namespace detail

class asio_timer : public listenable_mixin<object_impl<timer>, timer_listener, detail::dummy_timer_listener,
                                           detail::checked_timer_listener>,
                   public intrusive_shared_from_this<asio_timer> {
 public:
  explicit asio_timer(std::shared_ptr<boost::asio::io_context> loop) : loop_(std::move(loop)), deadline_(*loop_) {}

  void set_callback(std::function<void(timer*)> callback) override;
  void reset_callback() override { reset_listener(); }
  bool start(int interval_ms) override;
  void stop() override;
  bool is_started() const override { return started_; }
  int get_interval() const override { return interval_; }
  std::int64_t get_times() const override { return times_; }

 protected:
  using clock = detail::timer_traits;

  virtual bool do_start(int interval_ms);
  virtual void cancel() { deadline_.cancel(); }
  virtual void on_expired() { listener()->on_timer_elapsed(this); }
  void async_wait(clock::time_point expiry);

  std::int64_t times_ = 0;

 private:
  class boost_function_callback;

  void on_wait_complete(const boost::system::error_code& error, std::uint64_t start_number);

  std::shared_ptr<boost::asio::io_context> loop_;
  boost::asio::basic_waitable_timer<clock> deadline_;
  bool started_ = false;
  int interval_ = 0;
  /// Tells an expiry of this start from one that was already queued, and so beyond cancelling, at a restart.
  std::uint64_t start_number_ = 0;
};

class asio_once_timer final : public asio_timer {
 public:
  using asio_timer::asio_timer;
  std::int64_t get_elapsed() const override { return 0; }
};

class asio_periodic_timer final : public asio_timer {
 public:
  using asio_timer::asio_timer;
  std::int64_t get_elapsed() const override { return get_interval() * times_; }

 private:
  bool do_start(int interval_ms) override;
  void on_expired() override;
  void wait_one_more_interval();

  clock::time_point next_deadline_;
};

}  // namespace gim
