#pragma once

#include <deque>

#include "log/log.h"
#include "udt/udt_clock.h"
#include "udt/udt_socket.h"

/// The sending half of a connection. It sends each packet at once, and keeps it for resending until the peer has
/// acknowledged it. Owned by its socket, and used on the event loop's thread.
class udt_socket_sender {
 public:
  /// The socket's state must exist already, and `clock` must outlive the sender.
  udt_socket_sender(udt_socket* socket, const udt_clock& clock)
      : socket_(socket), state_(&socket->get_state()), clock_(&clock) {}

  /// False when the system refused a packet. That one is kept; the bytes after it are not.
  bool send(const void* data, std::size_t size);
  /// Answers the ACK, and returns the number of payload bytes that it released.
  std::size_t on_ack(const udt_control_packet_header& header, const udt_ack_info& ack);
  /// For each tick: resends the oldest packets, as many as the path has lately shown that it can carry.
  void resend_all();
  /// Forgets the connection.
  void clear();

  std::size_t unacknowledged_count() const { return unacknowledged_.size(); }

 private:
  udt_data_packet_header next_header() const;
  std::size_t count_covered_by(std::int32_t ack_sequence_number) const;

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("udt_socket_sender");
  udt_socket* socket_;
  udt_socket_state* state_;
  const udt_clock* clock_;
  /// Consecutively numbered, the oldest first.
  std::deque<udt_data_packet> unacknowledged_;
  std::size_t acknowledged_this_tick_ = 0;
  std::size_t acknowledged_last_tick_ = 0;
  /// Ticks in a row on which packets waited and none had been acknowledged.
  unsigned fruitless_ticks_ = 0;
};
