#include "asio/asio_timer.h"

namespace gim {

class asio_timer::boost_function_callback final : public timer_listener {
 public:
  explicit boost_function_callback(std::function<void(timer*)> callback) : callback_(std::move(callback)) {}
  void on_timer_elapsed(timer* source) override { callback_(source); }

 private:
  std::function<void(timer*)> callback_;
};

void asio_timer::set_callback(std::function<void(timer*)> callback) {
  if (!callback) return reset_callback();
  set_shared_listener(std::make_shared<boost_function_callback>(std::move(callback)));
}

bool asio_timer::start(int interval_ms) {
  stop();
  ++start_number_;
  interval_ = interval_ms;
  started_ = true;  // before the wait is armed: from then on the loop's thread may be looking
  if (do_start(interval_ms)) return true;
  started_ = false;
  return false;
}

void asio_timer::stop() {
  started_ = false;
  cancel();
}

bool asio_timer::do_start(int interval_ms) {
  async_wait(clock::now() + clock::duration(interval_ms));
  return true;
}

void asio_timer::async_wait(clock::time_point expiry) {
  deadline_.expires_at(expiry);
  deadline_.async_wait([self = shared_from_this(), number = start_number_](const boost::system::error_code& error) {
    self->on_wait_complete(error, number);
  });
}

void asio_timer::on_wait_complete(const boost::system::error_code& error, std::uint64_t start_number) {
  if (!error && start_number == start_number_) on_expired();
}

bool asio_periodic_timer::do_start(int interval_ms) {
  if (interval_ms <= 0) return false;
  times_ = 0;
  next_deadline_ = clock::now();
  wait_one_more_interval();
  return true;
}

void asio_periodic_timer::on_expired() {
  if (!is_started()) return;
  ++times_;
  wait_one_more_interval();  // first, so that the listener can stop or restart the timer
  asio_timer::on_expired();
}

void asio_periodic_timer::wait_one_more_interval() {
  next_deadline_ += clock::duration(get_interval());
  async_wait(next_deadline_);
}

}  // namespace gim
