#pragma once

#include "asio/tcp_socket.h"
#include "udt/udt_data_packet.h"
#include "udt/udt_socket_state.h"

class udt_channel;

/// One end of a UDT connection, driven like a TCP socket, on the event loop's thread. It differs in these ways:
///
/// - Call `bind_port` before `connect`. A connect fails with ETIMEDOUT: after 3 s without an answer, or without the
///   wait when the socket is not open. This limit, and the 30 s below, count only the time for which the engine ran.
/// - The send queue counts the packets that the peer has not acknowledged, and its limit is advice: `send` takes a
///   block of any size. `on_socket_sent` tells that the queue has shrunk; `on_socket_send_failed` is never raised.
/// - The peer ends the connection by closing, or by 30 s of silence. From then on the socket is not connected and
///   `send` is false. Packets that were still queued are dropped, which `on_socket_sent` reports as 0 bytes. Receives
///   go on to deliver what had arrived, and the first one that finds nothing fails with `end_of_stream` or ETIMEDOUT.
///   An end that the peer announced fails with ECONNRESET instead when it left bytes of ours unacknowledged, or came
///   while this process stood still for long enough that the peer may have given up on it and be announcing only that.
/// - Once connected, it answers no handshake and takes none for a sign of life. A peer that repeats its request is
///   answered by the acceptor.
/// - A close tells the peer at once and on each of the next two ticks, and raises no more events, not even for the
///   receive or the connect that it cancels. The service holds the socket until the last word is out.
/// - `bind`, `receive_n`, `set_max_send_queue` and the two address queries do nothing.
///
/// The operations declared here are the engine's own.
class udt_socket : public gim::tcp_socket {
 public:
  /// The `native_handle` of a socket for which no id was free. It never opens.
  static constexpr int no_id = 0;

  /// Each sends one packet to the peer. The pointers of `send_control` may be null.
  virtual bool send_control(std::uint8_t type, const int* additional_info, const gim::serializable* body) = 0;
  virtual bool send_data(const udt_data_packet_header& header, const void* payload, std::size_t size) = 0;
  virtual bool resend_packet(const udt_data_packet& packet) = 0;

  /// For the acceptor: connects a new socket to the sender of `request`.
  virtual bool attach(udt_channel* channel, const gim::inet_socket_address& peer,
                      const udt_control_packet_header& header, const udt_handshake& request) = 0;
  virtual const udt_socket_state& get_state() const = 0;
  virtual udt_socket_state& get_state() = 0;

  /// For the channel, which holds a reference to the socket meanwhile. The bytes are valid during the call only.
  virtual void on_control_packet(const udt_control_packet_header& header, const std::uint8_t* body, std::size_t size,
                                 const gim::inet_socket_address& from) = 0;
  virtual void on_data_packet(const udt_data_packet_header& header, const std::uint8_t* payload, std::size_t size,
                              const gim::inet_socket_address& from) = 0;

  /// How long the last connect that was made took, in the time for which the engine ran: a standstill of the process
  /// counts as one tick.
  virtual std::chrono::milliseconds connect_time() const = 0;
};
