#include "foundation/socket_address.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "foundation/text.h"

namespace gim {

inet_socket_address::inet_socket_address(std::uint32_t network_ip, std::uint16_t port) {
  address_.sin_family = AF_INET;
  address_.sin_addr.s_addr = network_ip;
  address_.sin_port = htons(port);
}

std::optional<inet_socket_address> inet_socket_address::from(const socket_address& address) {
  inet_socket_address result;
  if (address.sockaddr_length() != result.sockaddr_length()) return std::nullopt;
  std::memcpy(&result.address_, address.const_sockaddr_ptr(), sizeof result.address_);
  if (result.address_.sin_family != AF_INET) return std::nullopt;
  return result;
}

bool inet_socket_address::parse(const std::string& text) {
  const auto [host, port_text] = split_pair(text, ':');
  if (host.empty() || port_text.empty()) return false;
  const long number = std::strtol(port_text.c_str(), nullptr, 10);
  *this = {inet_addr(host.c_str()), static_cast<std::uint16_t>(is_port_number(number) ? number : 0)};
  return is_valid();
}

std::string inet_socket_address::to_string() const {
  char dotted[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address_.sin_addr, dotted, sizeof dotted);
  return std::string(dotted) + ':' + std::to_string(port());
}

bool inet_socket_address::copy_to(socket_address& out) const {
  if (out.sockaddr_length() != sockaddr_length()) return false;
  std::memcpy(out.sockaddr_ptr(), &address_, sizeof address_);
  return true;
}

void inet_socket_address::print(output_stream& out) const {
  const std::string text = to_string();
  out.write_block(text.data(), static_cast<int>(text.size()));
}

std::ostream& print_inet_address(std::ostream& out, const inet_socket_address& address) {
  return out << address.to_string();
}

}  // namespace gim
