#include "net/tcp_client.h"

#include <arpa/inet.h>

namespace gim {

tcp_client::~tcp_client() {
  cancel_lookup();
  close_silently();
}

void tcp_client::connect(const std::string& host, std::uint16_t port) {
  prepare_open();
  port_ = port;
  const std::uint32_t literal = inet_addr(host.c_str());
  if (literal == INADDR_ANY || literal == INADDR_NONE) {
    look_up(host);
  } else {
    connect_to(literal);
  }
}

void tcp_client::look_up(const std::string& host) {
  cancel_lookup();
  renew_socket();  // or the events of the old connection would pass for those of this attempt
  resolver_ = io_service_->create_name_resolver();
  resolver_->set_listener(this);
  resolver_->async_resolve(host);
}

void tcp_client::cancel_lookup() {
  if (resolver_) resolver_->detach_and_close();
  resolver_.reset();
}

void tcp_client::on_resolve(name_resolver* /*resolver*/, const std::string& /*host*/, int error,
                            const std::vector<std::uint32_t>& addresses) {
  resolver_.reset();
  if (error > 0 || addresses.empty()) {
    handle_error(error);
  } else {
    connect_to(addresses.front());
  }
}

void tcp_client::connect_to(std::uint32_t network_ip) {
  const hold self(this);
  const std::uint64_t own_close = close_count_ + 1;
  close();
  // From `on_close`, the listener may have closed again, started another connect or let go.
  if (close_count_ != own_close || resolver_ || is_released()) return;
  socket()->set_listener(this);
  socket()->connect(inet_socket_address(network_ip, port_));
}

void tcp_client::on_socket_connect(tcp_socket* /*socket*/) {
  disable_nagle();
  handle_open();
}

void tcp_client::close() {
  ++close_count_;
  cancel_lookup();
  renew_socket();
  tcp_session::close();
}

// The next connection gets a socket on which no completion of an earlier one can arrive.
void tcp_client::renew_socket() {
  if (!is_open()) return;
  close_silently();
  use_socket(io_service_->create_tcp_socket());
}

}  // namespace gim
