#pragma once

#include <deque>

#include "udt/udt_data_packet.h"

/// The packets that arrived in sequence and wait for the reader, who takes them as a stream of bytes. Owned by its
/// socket.
class udt_receive_queue {
 public:
  static constexpr std::size_t max_packets = 8190;

  /// Copies the payload. False when the queue is full.
  bool push(const udt_data_packet_header& header, const void* payload, std::size_t size);
  /// Moves the oldest `size` bytes, which must be there, to `out`.
  void take(std::uint8_t* out, std::size_t size);
  void clear();

  std::size_t queued_bytes() const { return queued_bytes_; }

 private:
  std::deque<udt_data_packet> packets_;
  /// How much of the first packet was taken already.
  std::size_t front_offset_ = 0;
  std::size_t queued_bytes_ = 0;
};
