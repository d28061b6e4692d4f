/*
 * Converts IPv4 addresses to and from Asio's endpoints, for any protocol whose endpoint has an
 * address and a port.
 */
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include "foundation/socket_address.h"

// Between our addresses and Asio's endpoints.

namespace gim::detail {

template <class Protocol>
typename Protocol::endpoint to_endpoint(const inet_socket_address& address) {
  return {boost::asio::ip::address_v4(address.host_ip()), address.port()};
}

template <class Endpoint>
inet_socket_address from_endpoint(const Endpoint& endpoint) {
  if (!endpoint.address().is_v4()) return {};
  // Asio gives the address in host byte order, and only the address is swapped: the port passes
  // through unchanged.
  return {htonl(endpoint.address().to_v4().to_uint()), endpoint.port()};
}

/// 0.0.0.0:0 when the system cannot tell.
template <class Socket>
inet_socket_address local_address_of(const Socket& socket) {
  boost::system::error_code ignored;
  // On failure Asio returns a default endpoint, which is IPv4 and so converts normally.
  return from_endpoint(socket.local_endpoint(ignored));
}

}  // namespace gim::detail
