#pragma once

#include <cstdint>
#include <string>

#include "foundation/serializable.h"

// The two SOCKS4 messages. Ports and addresses are in host byte order.

namespace gim {

/// Neither the version nor the command is examined.
struct socks4_request final : serializable {
  /// Stops right after the NUL that ends the user id.
  bool read(data_input_stream& in) override;
  void write(data_output_stream& out) const override;
  std::size_t size() const override { return min_size + user_id.size(); }

  /// Whether the address is SOCKS4a's marker, 0.0.0.1 to 0.0.0.255, which announces a host name after the request.
  bool announces_host_name() const { return address >= 1 && address <= UINT8_MAX; }

  static constexpr std::size_t min_size = 9;

  std::uint8_t version = 0;
  std::uint8_t command = 0;
  std::uint16_t port = 0;
  std::uint32_t address = 0;
  std::string user_id;
};

struct socks4_response final : serializable {
  /// Takes any status, but only a first byte of 0.
  bool read(data_input_stream& in) override;
  void write(data_output_stream& out) const override;
  std::size_t size() const override { return wire_size; }

  static constexpr int wire_size = 8;
  static constexpr std::uint8_t granted = 90;

  std::uint8_t status = 0;
  std::uint16_t port = 0;
  std::uint32_t address = 0;
};

}  // namespace gim
