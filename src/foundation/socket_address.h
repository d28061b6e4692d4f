#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "foundation/printable.h"

namespace gim {

/// An address in the form that the system's socket calls take. A plain value.
class socket_address : public printable {
 public:
  virtual ~socket_address() = default;

  virtual sockaddr* sockaddr_ptr() = 0;
  virtual const sockaddr* const_sockaddr_ptr() const = 0;
  virtual int sockaddr_length() const = 0;
};

/// An IPv4 address and a port; 0.0.0.0:0 by default.
class inet_socket_address final : public socket_address {
 public:
  inet_socket_address() : inet_socket_address(INADDR_ANY, 0) {}
  /// `network_ip` is in network byte order, `port` in the host's.
  inet_socket_address(std::uint32_t network_ip, std::uint16_t port);

  static inet_socket_address any(std::uint16_t port) { return {INADDR_ANY, port}; }
  static inet_socket_address loopback(std::uint16_t port) { return {htonl(INADDR_LOOPBACK), port}; }
  /// Nothing for an address of another family.
  static std::optional<inet_socket_address> from(const socket_address& address);

  std::uint32_t network_ip() const { return address_.sin_addr.s_addr; }
  std::uint32_t host_ip() const { return ntohl(network_ip()); }
  std::uint16_t port() const { return ntohs(address_.sin_port); }

  /// Whether it can name a peer: the port is not 0, and the address neither 0.0.0.0 nor 255.255.255.255.
  bool is_valid() const { return port() != 0 && host_ip() != INADDR_ANY && host_ip() != INADDR_NONE; }
  /// Whether a datagram sent to it goes to one peer: `is_valid`, and not a multicast group.
  bool is_unicast() const { return is_valid() && !IN_MULTICAST(host_ip()); }

  /// Reads "a.b.c.d:port" and returns `is_valid`. A text with both parts is stored even when it is not valid.
  bool parse(const std::string& text);
  std::string to_string() const;
  /// False, with `out` untouched, when `out` is of another size.
  bool copy_to(socket_address& out) const;

  void print(output_stream& out) const override;
  sockaddr* sockaddr_ptr() override { return reinterpret_cast<sockaddr*>(&address_); }
  const sockaddr* const_sockaddr_ptr() const override { return reinterpret_cast<const sockaddr*>(&address_); }
  int sockaddr_length() const override { return sizeof address_; }

  friend bool operator==(const inet_socket_address& a, const inet_socket_address& b) {
    return a.network_ip() == b.network_ip() && a.port() == b.port();
  }
  friend bool operator!=(const inet_socket_address& a, const inet_socket_address& b) { return !(a == b); }

 private:
  sockaddr_in address_{};
};

constexpr bool is_port_number(long value) { return value >= 0 && value <= UINT16_MAX; }

std::ostream& print_inet_address(std::ostream& out, const inet_socket_address& address);

inline std::ostream& operator<<(std::ostream& out, const inet_socket_address& address) {
  return print_inet_address(out, address);
}

}  // namespace gim
