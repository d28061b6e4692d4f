#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "foundation/socket_address.h"
#include "udt/udt_packets.h"

class udt_acceptor;
class udt_socket;

/// One local UDP port, shared by its acceptor and by every socket bound to it. Each send is one datagram, and is false
/// when the system refused it. Used on the event loop's thread.
class udt_channel : public gim::object {
 public:
  /// Sends the first handshake of `socket` to the acceptor at `peer`.
  virtual bool connect(udt_socket* socket, const gim::inet_socket_address& peer) = 0;
  virtual bool send_raw(const gim::socket_address& to, const void* data, std::size_t size) = 0;
  /// `body` may be null.
  virtual bool send_control(const gim::socket_address& to, const udt_control_packet_header& header,
                            const gim::serializable* body) = 0;
  /// Holds `acceptor`, which may be null, until the close. False, with errno telling why, when the port cannot be
  /// opened.
  virtual bool open(std::uint16_t port, udt_acceptor* acceptor) = 0;
  virtual void close() = 0;
  virtual bool send_data(const gim::socket_address& to, const udt_data_packet_header& header, const void* payload,
                         std::size_t size) = 0;
};
