#include "asio/asio_tcp_acceptor.h"

#include <cerrno>

#include "asio/asio_tcp_socket.h"
#include "asio/endpoint.h"

namespace gim {
namespace {

using boost::asio::ip::tcp;

constexpr int backlog = 128;
// What makes an accept fail, such as having no descriptor free, would make the next one fail at once too.
constexpr std::chrono::milliseconds pause_after_failure{100};

}  // namespace

asio_tcp_acceptor::asio_tcp_acceptor(std::shared_ptr<boost::asio::io_context> loop)
    : loop_(std::move(loop)), acceptor_(*loop_), pause_(*loop_) {}

asio_tcp_acceptor::asio_tcp_acceptor(std::shared_ptr<boost::asio::io_context> loop, int handle)
    : asio_tcp_acceptor(std::move(loop)) {
  acceptor_.assign(tcp::v4(), handle);
}

inet_socket_address asio_tcp_acceptor::local_address() const { return detail::local_address_of(acceptor_); }

void asio_tcp_acceptor::close() {
  ++opening_;
  pause_.cancel();
  error_code ignored;
  acceptor_.close(ignored);
}

bool asio_tcp_acceptor::open(std::uint16_t port, bool reuse_address) {
  close();
  error_code error;
  error_code ignored;
  acceptor_.open(tcp::v4(), error);
  if (!error && reuse_address) acceptor_.set_option(tcp::acceptor::reuse_address(true), ignored);
  if (!error) acceptor_.bind({tcp::v4(), port}, error);
  if (!error) acceptor_.listen(backlog, error);
  if (error) {
    errno = error.value();
    return false;
  }
  start_accept();
  return true;
}

void asio_tcp_acceptor::start_accept() {
  acceptor_.async_accept(
      [self = shared_from_this(), opening = opening_](const error_code& error, tcp::socket accepted) {
        self->on_accept(error, std::move(accepted), opening);
      });
}

void asio_tcp_acceptor::start_accept_after_pause() {
  pause_.expires_after(pause_after_failure);
  pause_.async_wait([self = shared_from_this(), opening = opening_](const error_code& /*error*/) {
    if (opening == self->opening_) self->start_accept();
  });
}

void asio_tcp_acceptor::on_accept(const error_code& error, tcp::socket accepted, std::uint64_t opening) {
  const bool still_accepting = opening == opening_;
  if (error) {
    if (still_accepting) start_accept_after_pause();
    listener()->on_socket_accept_failed(this, error.value());
    return;
  }
  if (still_accepting) start_accept();
  const ref_ptr<asio_tcp_socket> socket = new asio_tcp_socket(loop_, std::move(accepted));
  listener()->on_socket_accept(this, socket.get(), socket->remote_address());
}

}  // namespace gim
