#pragma once

#include <cstdint>
#include <string>

#include "foundation/serializable.h"

// The two SOCKS4 messages. Ports and addresses are in host byte order.

namespace gim {

/// Neither the version nor the command is examined. A SOCKS4a host name is part of the request, and never data.
struct socks4_request final : serializable {
  /// Stops right after the NUL that ends the user id, or the host name that the request announces. False too for a
  /// host name longer than the longest.
  bool read(data_input_stream& in) override;
  void write(data_output_stream& out) const override;
  std::size_t size() const override {
    return min_size + user_id.size() + (announces_host_name() ? host_name.size() + 1 : 0);
  }

  /// Whether the address is SOCKS4a's marker, 0.0.0.1 to 0.0.0.255, which announces a host name after the user id.
  bool announces_host_name() const { return address >= 1 && address <= UINT8_MAX; }
  /// Whether a `read` failed on a host name that no more bytes could end in time.
  bool has_overlong_host_name() const { return host_name.size() > max_host_name_size; }

  /// The version, command, port and address, before the user id.
  static constexpr std::size_t head_size = 8;
  static constexpr std::size_t min_size = head_size + 1;
  /// As long as a name in the DNS may be.
  static constexpr std::size_t max_host_name_size = 255;

  std::uint8_t version = 0;
  std::uint8_t command = 0;
  std::uint16_t port = 0;
  std::uint32_t address = 0;
  std::string user_id;
  std::string host_name;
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
