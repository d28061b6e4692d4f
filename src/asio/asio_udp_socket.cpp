/*
 * Wraps an IPv4 UDP socket of Boost.Asio, with asynchronous receives and synchronous sends. Each
 * receive queues a session, its completion handler stores the outcome there, and finished sessions
 * are then handed to the listener from the front of the queue. Sends bypass the queue, and their
 * failures pass through a record per error that thins out the log. Nothing here locks, so queue
 * and records rely on use from one thread at a time.
 */
#include "asio/asio_udp_socket.h"

#include <cerrno>

#include "asio/endpoint.h"
#include "foundation/basic_buffer.h"
#include "foundation/clock.h"

namespace gim {
namespace {

constexpr std::int64_t failure_log_interval_ms = 1000;

}  // namespace

using boost::asio::ip::udp;
using boost::system::error_code;

// Shared by the queue and the completion handler, so the buffer and the sender that Asio writes to
// outlive the wait.
struct asio_udp_socket::udp_receive_session {
  explicit udp_receive_session(std::size_t max_size) : buffer(max_size) {}

  byte_buffer buffer;
  udp::endpoint sender;
  /// Nothing while the receive is under way.
  std::optional<error_code> outcome;
};

// `loop_` is declared before `socket_`, so it is set when the socket is built on it and released
// only after the socket.
asio_udp_socket::asio_udp_socket(std::shared_ptr<boost::asio::io_context> loop)
    : loop_(std::move(loop)), socket_(*loop_) {}

asio_udp_socket::asio_udp_socket(std::shared_ptr<boost::asio::io_context> loop, int handle)
    : asio_udp_socket(std::move(loop)) {
  socket_.assign(udp::v4(), handle);
}

void asio_udp_socket::close() {
  error_code ignored;
  socket_.close(ignored);
}

bool asio_udp_socket::open(std::uint16_t port) {
  // Asio refuses to open a socket that is already open.
  close();
  error_code error;
  error_code ignored;
  socket_.open(udp::v4(), error);
  if (!error) socket_.bind({udp::v4(), port}, error);
  if (error) {
    errno = error.value();
    return false;
  }
  // Without this, a synchronous send would wait for room instead of returning `would_block`.
  socket_.non_blocking(true, ignored);
  return true;
}

void asio_udp_socket::receive(std::size_t max_size) {
  const auto session = receives_.emplace_back(std::make_shared<udp_receive_session>(max_size));
  socket_.async_receive_from(boost::asio::buffer(session->buffer.data(), max_size), session->sender,
                             [self = shared_from_this(), session](const error_code& error, std::size_t size) {
                               // Success is stored too, as an error code that tests false: having
                               // a value means finished, not failed.
                               session->outcome = error;
                               session->buffer.resize(size);
                               self->report_finished_receives();
                             });
}

// Asio fills the receives in order but does not run their handlers so: that of a receive which had to wait overtakes
// those of earlier ones that found a datagram at once. Under load that would reorder what the network did not.
void asio_udp_socket::report_finished_receives() {
  while (!receives_.empty() && receives_.front()->outcome) {
    // Leaves the queue before the listener runs, which may start another receive from inside the
    // event. If B finishes before the older A, B's handler reports nothing, and A's then reports A
    // and B.
    const auto session = std::move(receives_.front());
    receives_.pop_front();
    if (const error_code& error = *session->outcome) {
      listener()->on_socket_receive_failed(this, error.value());
    } else {
      const inet_socket_address from = detail::from_endpoint(session->sender);
      listener()->on_socket_receive(this, session->buffer.data(), session->buffer.size(), from);
    }
  }
}

bool asio_udp_socket::send_to(const void* data, std::size_t size, const socket_address& to) {
  // Stays in place when `to` does not convert, so that case is logged and returns false; otherwise
  // the send overwrites it, even on success.
  error_code error = boost::asio::error::address_family_not_supported;
  if (const auto peer = inet_socket_address::from(to)) {
    socket_.send_to(boost::asio::buffer(data, size), detail::to_endpoint<udp>(*peer), 0, error);
  }
  if (!error || error == boost::asio::error::would_block) return true;
  log_failed_send(size, error);
  return false;
}

void asio_udp_socket::log_failed_send(std::size_t size, const error_code& error) {
  const std::int64_t now = monotonic_now_ms();
  const auto [entry, is_new] = failures_.try_emplace(error, failure_record{now, 0});
  failure_record& record = entry->second;
  // The window runs from the last logged line: after one at 0 ms, failures at 200 and 900 are
  // counted, and one at 1000 is logged with "2 failures left out".
  if (!is_new && now - record.logged_ms < failure_log_interval_ms) {
    ++record.left_out;
    return;
  }
  record.logged_ms = now;
  const std::uint64_t left_out = std::exchange(record.left_out, 0);
  GIM_APP_LOG(error) << "asio_udp_socket.send failed " << values(size, error)
                     << (left_out == 0 ? ""
                                       : ", " + std::to_string(left_out) + " failures left out since the last line");
}

inet_socket_address asio_udp_socket::local_address() const { return detail::local_address_of(socket_); }

void asio_udp_socket::set_receive_buffer_size(int bytes) {
  error_code ignored;
  socket_.set_option(udp::socket::receive_buffer_size(bytes), ignored);
}

}  // namespace gim
