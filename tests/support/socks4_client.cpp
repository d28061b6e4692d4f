#include "support/socks4_client.h"

namespace support {
namespace {

std::string message_head(char first, char second, const gim::inet_socket_address& target) {
  const auto byte = [](std::uint32_t value, int shift) { return static_cast<char>(value >> shift); };
  const std::uint32_t port = target.port();
  const std::uint32_t ip = target.host_ip();
  return {first, second, byte(port, 8), byte(port, 0), byte(ip, 24), byte(ip, 16), byte(ip, 8), byte(ip, 0)};
}

}  // namespace

std::string socks4_request(const gim::inet_socket_address& target, const std::string& user_id) {
  return message_head(4, 1, target) + user_id + '\0';
}

std::string socks4_grant(const gim::inet_socket_address& target) { return message_head(0, 90, target); }

gim::inet_socket_address socks4a_marker(std::uint16_t port) { return {htonl(1), port}; }

std::vector<socks4a_writes> socks4a_requests(std::uint16_t port, const std::string& payload) {
  const std::string request = socks4_request(socks4a_marker(port));
  return {{"in one write", {request + "localhost" + '\0' + payload}},
          {"the host name in a write of its own", {request, std::string("localhost") + '\0', payload}},
          {"the host name cut in two", {request + "local", std::string("host") + '\0' + payload}}};
}

tcp_stream ask_relay(std::uint16_t relay_port, const gim::inet_socket_address& target, const char* from) {
  tcp_stream client = tcp_stream::connect(relay_port, from);
  client.send(socks4_request(target));
  return client;
}

void expect_grant(tcp_stream& client, const gim::inet_socket_address& target) {
  const std::string grant = socks4_grant(target);
  if (client.receive(grant.size()) != grant) throw std::runtime_error("no grant for " + target.to_string());
}

relayed_connection connect_through(std::uint16_t relay_port, tcp_listener& service, const char* from) {
  tcp_stream client = ask_relay(relay_port, service.address(), from);
  expect_grant(client, service.address());
  return {std::move(client), service.accept()};
}

}  // namespace support
