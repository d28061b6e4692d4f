#include "proxy/ravolink_session.h"

#include <algorithm>

#include "proxy/listening_tcp_port.h"

namespace {

int serialize(const gim::serializable& message, gim::byte_buffer& buffer) {
  const auto size = static_cast<int>(message.size());
  buffer.resize(std::max(buffer.size(), message.size()));
  gim::memory_output_stream memory(buffer.data(), size);
  gim::data_output_stream out(&memory);
  message.write(out);
  return size;
}

}  // namespace

ravolink_session::ravolink_session() { GIM_LOG(logger_, info) << "new"; }

ravolink_session::~ravolink_session() { GIM_LOG(logger_, info) << "delete"; }

void ravolink_session::init(gim::io_service* io_service, const gim::inet_socket_address& peer,
                            std::shared_ptr<const ravolink_config> config, target_blacklist* blacklist, bool want_udt,
                            bool client_came_by_udt) {
  io_service_ = io_service;
  client_address_ = peer;
  config_ = std::move(config);
  blacklist_ = blacklist;
  want_udt_ = want_udt;
  client_came_by_udt_ = client_came_by_udt;
  on_init();
}

ravolink_session::request_reading ravolink_session::parse_request(const std::uint8_t* data, std::size_t size) {
  gim::memory_data_input_stream in(data, size);
  if (request_.read(in)) {
    target_address_ = {htonl(request_.address), request_.port};
    return {request_stage::whole, in.position()};
  }
  if (request_.has_overlong_host_name()) return {request_stage::refused};
  const std::uint8_t* const user_id = data + std::min(size, gim::socks4_request::head_size);
  const bool user_id_ended = std::find(user_id, data + size, 0) != data + size;
  return {user_id_ended ? request_stage::host_name : request_stage::user_id};
}

bool ravolink_session::connect_to_proxy_target() {
  next_proxy_address_ = config_->next_proxy_address;
  connected_by_udt_ = want_udt_;
  GIM_LOG(logger_, info) << "connect_to_proxy_target " << connected_by_udt_;
  GIM_LOG(logger_, info) << (connected_by_udt_ ? "use libudt_socket " : "use bsd_socket ") << target_address_;
  proxy_target_address_ = connected_by_udt_ ? choose_udt_peer() : choose_tcp_target();

  if (connected_by_udt_ && blacklist_->contains(proxy_target_address_.host_ip())) {
    GIM_LOG(logger_, info) << "target address is in blacklist, switch to tcp mode: " << proxy_target_address_;
    return fall_back_to_tcp(/*blacklist_peer=*/false);
  }
  return may_connect_to_proxy_target() && connect();
}

bool ravolink_session::may_connect_to_proxy_target() {
  if (!would_make_client_look_local()) return true;
  GIM_LOG(logger_, error) << "refused to connect a client that is not local to a tcp_port of this process "
                          << gim::values(client_address_, target_address_);
  handle_error(protocol_error);
  return false;
}

gim::inet_socket_address ravolink_session::choose_udt_peer() const {
  if (next_proxy_address_.is_valid()) return next_proxy_address_;
  return {target_address_.network_ip(), static_cast<std::uint16_t>(config_->udt_port)};
}

gim::inet_socket_address ravolink_session::choose_tcp_target() const {
  return has_local_client() ? target_address_ : gim::inet_socket_address::loopback(target_address_.port());
}

// Only a local client may reach any target; any other goes to 127.0.0.1. Were an instance of this process listening
// there, the client would arrive at it from 127.0.0.1 and have an open proxy. A UDT peer on this host is no way round
// this, since the client it passes on does not count as local there either.
bool ravolink_session::would_make_client_look_local() const {
  return !connected_by_udt_ && !has_local_client() && listening_tcp_port::is_taken_here(proxy_target_address_.port());
}

bool ravolink_session::fall_back_to_tcp(bool blacklist_peer) {
  if (blacklist_peer) blacklist_->add(proxy_target_address_.host_ip());
  want_udt_ = false;
  return connect_to_proxy_target();
}

void ravolink_session::log_failed_connect() const {
  GIM_LOG(logger_, info) << "failed to connect to proxy target " << proxy_target_address_;
  if (want_udt_) GIM_LOG(logger_, info) << "udt connect failed, switch to tcp mode: " << proxy_target_address_;
}

bool ravolink_session::is_slow_udt_connect(std::int64_t elapsed_ms) const {
  GIM_LOG(logger_, info) << "connect_to_proxy_target ok "
                         << gim::values(proxy_target_address_, target_address_, elapsed_ms);
  if (!want_udt_ || elapsed_ms <= config_->udt_connect_time_limit) return false;
  GIM_LOG(logger_, info) << "connect_to_proxy_target udt connect slow, switch to tcp mode: "
                         << gim::values(target_address_, elapsed_ms);
  return true;
}

int ravolink_session::write_request(gim::byte_buffer& buffer) const { return serialize(request_, buffer); }

int ravolink_session::write_grant(gim::byte_buffer& buffer) {
  response_.status = gim::socks4_response::granted;
  response_.port = target_address_.port();
  response_.address = target_address_.host_ip();
  return serialize(response_, buffer);
}
