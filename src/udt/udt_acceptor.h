#pragma once

#include "asio/tcp_acceptor.h"
#include "udt/udt_packets.h"

class udt_channel;

/// The listening side of UDT. The sockets that it reports are connected already. It has no local address to tell,
/// never raises `on_socket_accept_failed`, and is used on the event loop's thread, its `open` included.
///
/// The UDP port belongs to the service, which keeps it after the acceptor's close.
class udt_acceptor : public gim::tcp_acceptor {
 public:
  /// Forgets the handshakes that are too old to matter.
  virtual void expire_sessions() = 0;
  /// For the channel: a control packet that names no socket.
  virtual void on_handshake(udt_channel* channel, const udt_control_packet_header& header, const std::uint8_t* body,
                            std::size_t size, const gim::inet_socket_address& from) = 0;
};
