#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "foundation/socket_address.h"
#include "udt/udt_packets.h"

/// The numbers of one connection. Owned by its socket, and shared with that socket's sender.
struct udt_socket_state {
  /// A handshake that describes this connection to its peer.
  udt_handshake handshake(int socket_id, std::int32_t request_type, std::int32_t syn_cookie) const {
    udt_handshake result;
    result.version = udt_handshake::protocol_version;
    result.socket_type = udt_handshake::stream_socket;
    result.initial_sequence_number = initial_sequence_number;
    result.max_segment_size = max_segment_size;
    result.flow_window_size = flow_window_size;
    result.request_type = request_type;
    result.socket_id = socket_id;
    result.syn_cookie = syn_cookie;
    result.peer_ip[0] = peer_address.network_ip();
    return result;
  }

  std::int32_t peer_socket_id = 0;
  gim::inet_socket_address peer_address;
  std::chrono::nanoseconds start_time{};
  /// The requester's choice, and the start of both directions.
  std::int32_t initial_sequence_number = 0;
  /// The largest segment that the engine takes, and so the most that it agrees to.
  static constexpr std::int32_t largest_segment_size = 1500;
  /// What a segment holds besides the UDT packet: the IPv4 header without options, and the UDP header.
  static constexpr std::int32_t ip_and_udp_header_size = 20 + 8;
  /// A segment must carry a handshake, the largest control packet, or the peer could not have stated its size in one.
  /// The payload that this leaves, 48 bytes, is still a sensible piece of a stream.
  static constexpr std::int32_t smallest_segment_size =
      ip_and_udp_header_size + static_cast<std::int32_t>(udt_header_size + udt_handshake::encoded_size);

  /// The segment size that a connection keeps to when its peer states `stated`: the smaller of the two. None when
  /// `stated` is too small to be sound, so that no connection is made.
  static std::optional<std::int32_t> agree_segment_size(std::int32_t stated) {
    if (stated < smallest_segment_size) return std::nullopt;
    return std::min(stated, largest_segment_size);
  }

  /// The most payload that one data packet of this connection may carry, either way.
  std::size_t max_payload_size() const {
    return static_cast<std::size_t>(max_segment_size - ip_and_udp_header_size) - udt_header_size;
  }

  /// Agreed in the handshake.
  std::int32_t max_segment_size = largest_segment_size;
  std::int32_t flow_window_size = 8192;
  /// What the first request carries.
  std::int32_t cookie = 0;

  std::int32_t next_send_sequence = 0;
  std::uint32_t next_message_number = 0;

  std::int32_t next_expected_sequence = 0;
  /// The furthest acknowledgement that the peer is known to have heard.
  std::optional<std::int32_t> confirmed_ack_mark;
  /// The number of the last ACK sent.
  std::uint32_t ack_number = 0;
  /// In microseconds. Told to the peer, never measured.
  std::int32_t rtt = 100'000;
  std::int32_t rtt_variance = 10'000;
  /// What the recent ACKs that are still unanswered acknowledged, by their number.
  std::map<std::uint32_t, std::int32_t> ack_history;
};
