#include "log/asio_log_transmitter.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>

#include "foundation/clock.h"

namespace gim {
namespace {

constexpr std::chrono::milliseconds stop_time_limit{2000};

}  // namespace

struct asio_log_transmitter::outlet {
  ref_ptr<log_filter> next;
};

/// A loop without work stops, and then runs nothing until it is restarted; which writers may not do.
struct asio_log_transmitter::threadless_work {
  explicit threadless_work(boost::asio::io_context& loop) : work(loop.get_executor()) {}
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
};

asio_log_transmitter::asio_log_transmitter() : outlet_(std::make_shared<outlet>()) {}

asio_log_transmitter::~asio_log_transmitter() { stop(); }

void asio_log_transmitter::write(const char* line, int length) {
  runner_.post(make_runnable([to = outlet_, copy = std::string(line, length)] { transmit(*to, copy); }));
  // Read after the post: a start that fails in between delivers this line itself.
  if (without_thread_) deliver_queued_lines();
}

void asio_log_transmitter::transmit(outlet& to, const std::string& line) {
  if (to.next) to.next->write(line.c_str(), static_cast<int>(line.size()));
}

void asio_log_transmitter::set_next(log_filter* next) {
  log_filter_impl::set_next(next);
  outlet_->next = next;
}

bool asio_log_transmitter::start() {
  try {
    runner_.start();
  } catch (...) {
    const auto loop = runner_.event_loop();
    threadless_work_ = std::make_unique<threadless_work>(*loop);
    loop->restart();  // a failed start, or an earlier stop, has stopped it
    without_thread_ = true;
    deliver_queued_lines();
    throw;
  }
  without_thread_ = false;
  threadless_work_.reset();
  return true;
}

void asio_log_transmitter::deliver_queued_lines() { runner_.event_loop()->poll(); }

void asio_log_transmitter::stop() {
  without_thread_ = false;
  threadless_work_.reset();
  if (!runner_.is_started()) return;
  const std::int64_t deadline_ms = monotonic_now_ms() + stop_time_limit.count();
  const auto delivered = std::make_shared<std::promise<void>>();
  const auto delivery = delivered->get_future();
  runner_.post(make_runnable([delivered] { delivered->set_value(); }));
  const bool stuck = delivery.wait_for(stop_time_limit) != std::future_status::ready;
  runner_.stop_with_timeout(static_cast<int>(deadline_ms - monotonic_now_ms()));
  if (stuck) log_filter_impl::set_next(nullptr);  // the outlet still holds them for the thread
}

}  // namespace gim
