#pragma once

#include <chrono>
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
  /// The largest segment that the engine takes, and so the most that its acceptor agrees to.
  static constexpr std::int32_t largest_segment_size = 1500;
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
