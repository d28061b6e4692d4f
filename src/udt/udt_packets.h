#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/serializable.h"

// The wire forms of UDT version 4. A packet is one datagram: a header, then a control body or the payload.

inline constexpr std::size_t udt_header_size = 16;

/// The control types that the engine acts on. It ignores the others.
namespace udt_control_type {
inline constexpr std::uint8_t handshake = 0;
inline constexpr std::uint8_t ack = 2;
inline constexpr std::uint8_t shutdown = 5;
inline constexpr std::uint8_t ack2 = 6;
}  // namespace udt_control_type

struct udt_control_packet_header final : gim::serializable {
  /// The destination that stands for a port's acceptor, and so for no socket.
  static constexpr std::int32_t acceptor_id = 0;

  udt_control_packet_header() = default;
  udt_control_packet_header(std::uint16_t type, std::int32_t destination_id, std::int32_t additional_info = 0)
      : type(type), additional_info(additional_info), destination_id(destination_id) {}

  /// Whether a datagram that starts with this byte is a control packet rather than data.
  static bool starts_with(std::uint8_t first_byte) { return (first_byte & 0x80) != 0; }

  bool read(gim::data_input_stream& in) override;
  void write(gim::data_output_stream& out) const override;
  std::size_t size() const override { return udt_header_size; }

  std::uint16_t type = 0;
  /// The ACK's number in an ACK and in its ACK2.
  std::int32_t additional_info = 0;
  std::int32_t timestamp = 0;
  std::int32_t destination_id = 0;
};

struct udt_data_packet_header final : gim::serializable {
  /// The `position` of a packet that is both the first and the last of its message.
  static constexpr int whole_message = 3;

  bool read(gim::data_input_stream& in) override;
  void write(gim::data_output_stream& out) const override;
  std::size_t size() const override { return udt_header_size; }

  std::int32_t sequence_number = 0;
  int position = 0;
  bool in_order = false;
  std::int32_t message_number = 0;
  /// Milliseconds since the sender's connection started.
  std::int32_t timestamp = 0;
  std::int32_t destination_id = 0;
};

struct udt_handshake final : gim::serializable {
  static constexpr std::int32_t protocol_version = 4;
  static constexpr std::int32_t stream_socket = 1;

  // Request types.
  static constexpr std::int32_t request = 1;
  static constexpr std::int32_t response = -1;
  static constexpr std::int32_t second_response = -2;

  static constexpr std::size_t encoded_size = 48;

  bool read(gim::data_input_stream& in) override;
  void write(gim::data_output_stream& out) const override;
  std::size_t size() const override { return encoded_size; }

  std::int32_t version = 0;
  std::int32_t socket_type = 0;
  std::int32_t initial_sequence_number = 0;
  std::int32_t max_segment_size = 0;
  std::int32_t flow_window_size = 0;
  std::int32_t request_type = 0;
  std::int32_t socket_id = 0;
  std::int32_t syn_cookie = 0;
  /// Word 0 is the destination's IPv4 address as a socket address stores it, so its bytes travel in reverse.
  std::array<std::uint32_t, 4> peer_ip{};
};

/// A peer may send only the first word, or the first four. A read leaves the missing ones alone.
struct udt_ack_info final : gim::serializable {
  bool read(gim::data_input_stream& in) override;
  void write(gim::data_output_stream& out) const override;
  std::size_t size() const override { return 24; }

  /// The first packet that has not arrived.
  std::int32_t ack_sequence_number = 0;
  /// In microseconds.
  std::int32_t rtt = -1;
  std::int32_t rtt_variance = -1;
  /// In packets.
  std::int32_t available_buffer = -1;
  /// In packets per second.
  std::int32_t receive_rate = -1;
  std::int32_t link_capacity = -1;
};

/// A loss report. Three or more consecutive numbers travel as a range; a read refuses one of more than 1001.
struct udt_nak_info final : gim::serializable {
  bool read(gim::data_input_stream& in) override;
  void write(gim::data_output_stream& out) const override;
  std::size_t size() const override;

  std::vector<std::int32_t> loss_list;
};
