#pragma once

#include <string>
#include <vector>

#include "support/plain_sockets.h"

namespace support {

/// The bytes of a CONNECT request, and of the grant that answers it.
std::string socks4_request(const gim::inet_socket_address& target, const std::string& user_id = "");
std::string socks4_grant(const gim::inet_socket_address& target);

/// A SOCKS4a request for a host name at `port`, with `payload` after it, in writes that split it each way that a relay
/// must read across: all in one, the host name in a write of its own, and the host name cut in two.
struct socks4a_writes {
  const char* name;
  std::vector<std::string> writes;
};
std::vector<socks4a_writes> socks4a_requests(std::uint16_t port, const std::string& payload);
/// The address of those requests, which says that a host name follows.
gim::inet_socket_address socks4a_marker(std::uint16_t port);

/// Connects to the relay and asks for `target`, without waiting for the answer.
tcp_stream ask_relay(std::uint16_t relay_port, const gim::inet_socket_address& target, const char* from = "127.0.0.1");

/// Reads the answer. Throws unless it is the grant.
void expect_grant(tcp_stream& client, const gim::inet_socket_address& target);

/// The two outer ends of a relayed connection.
struct relayed_connection {
  tcp_stream client;
  tcp_stream server;
};

/// A granted connection through the relay to `service`.
relayed_connection connect_through(std::uint16_t relay_port, tcp_listener& service, const char* from = "127.0.0.1");

}  // namespace support
