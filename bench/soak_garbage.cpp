#include "soak_garbage.h"

#include <boost/endian/conversion.hpp>

#include "support/socks4_client.h"

namespace soak {
namespace {

constexpr std::size_t noise_size_bits = 12;
constexpr std::chrono::milliseconds longest_stay{5};

// Where a SOCKS4 request has its port and address.
constexpr std::size_t target_offset = 2;
constexpr std::size_t target_size = 6;

// A UDT packet, in words of 32 bits.
enum word : std::size_t { kind = 0, destination = 3, version = 4, socket_type = 5, request_type = 9 };
constexpr std::size_t handshake_size = 64;
constexpr std::uint32_t control_flag = 0x8000'0000;
constexpr std::size_t last_control_type = 8;
constexpr std::size_t low_socket_ids = 2000;

void put(std::string& packet, word index, std::size_t value) {
  const std::size_t offset = index * sizeof(std::uint32_t);
  if (offset + sizeof(std::uint32_t) > packet.size()) return;
  boost::endian::store_big_u32(reinterpret_cast<unsigned char*>(&packet[offset]), static_cast<std::uint32_t>(value));
}

/// Good enough for a first answer. Its cookie is noise, so it never makes a connection that could carry a request.
std::string stray_handshake(dice& luck) {
  std::string packet = luck.bytes(handshake_size);
  put(packet, kind, control_flag);
  put(packet, destination, 0);
  put(packet, version, 4);
  put(packet, socket_type, luck.up_to(1));
  put(packet, request_type, luck.up_to(3) - 2);
  return packet;
}

std::string stray_packet(dice& luck) {
  std::string packet = luck.bytes(luck.size(noise_size_bits));
  if (luck.one_in(2)) put(packet, kind, control_flag | luck.up_to(last_control_type) << 16);
  if (luck.one_in(2)) put(packet, destination, luck.one_in(2) ? 0 : luck.up_to(low_socket_ids));
  return packet;
}

}  // namespace

void garbage_source::pester_tcp(std::uint16_t port, dice& luck) {
  const auto target = gim::inet_socket_address::loopback(luck.one_in(2) ? refusing_.port() : hanging_up_.port());
  const std::string request = support::socks4_request(target);
  std::string bytes = luck.bytes(request.size() + luck.size(noise_size_bits));
  bytes.replace(target_offset, target_size, request, target_offset, target_size);
  if (luck.one_in(2)) bytes.replace(0, request.size(), request);
  if (luck.one_in(4)) bytes.resize(luck.up_to(request.size()));

  support::tcp_stream client = support::tcp_stream::connect(port);
  client.send(bytes);
  luck.pause(longest_stay);
  if (luck.one_in(2)) client.abort();
  while (hanging_up_.is_readable()) hanging_up_.accept();
}

void garbage_source::pester_udp(std::uint16_t port, dice& luck) {
  udp_.send_to(luck.one_in(3) ? stray_handshake(luck) : stray_packet(luck), gim::inet_socket_address::loopback(port));
}

}  // namespace soak
