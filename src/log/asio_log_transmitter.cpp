#include "log/asio_log_transmitter.h"

#include <future>

#include "foundation/clock.h"

namespace gim {
namespace {

constexpr std::chrono::milliseconds stop_time_limit{2000};

}  // namespace

struct asio_log_transmitter::outlet {
  ref_ptr<log_filter> next;
};

asio_log_transmitter::asio_log_transmitter() : outlet_(std::make_shared<outlet>()) {}

void asio_log_transmitter::write(const char* line, int length) {
  runner_.post(make_runnable([to = outlet_, copy = std::string(line, length)] { transmit(*to, copy); }));
}

void asio_log_transmitter::transmit(outlet& to, const std::string& line) {
  if (to.next) to.next->write(line.c_str(), static_cast<int>(line.size()));
}

void asio_log_transmitter::set_next(log_filter* next) {
  log_filter_impl::set_next(next);
  outlet_->next = next;
}

bool asio_log_transmitter::start() {
  runner_.start();
  return true;
}

void asio_log_transmitter::stop() {
  if (!runner_.is_started()) return;
  const std::int64_t deadline_ms = monotonic_now_ms() + stop_time_limit.count();
  const auto delivered = std::make_shared<std::promise<void>>();
  const auto delivery = delivered->get_future();
  runner_.post(make_runnable([delivered] { delivered->set_value(); }));
  delivery.wait_for(stop_time_limit);
  runner_.stop_with_timeout(static_cast<int>(deadline_ms - monotonic_now_ms()));
}

}  // namespace gim
