#pragma once

#include <cstddef>
#include <cstdint>

#include "asio/listenable.h"
#include "foundation/object.h"
#include "foundation/socket_address.h"

namespace gim {

class udp_socket;

/// Called on the event loop. A listener may close or release the socket from inside any event.
class udp_socket_listener {
 public:
  virtual ~udp_socket_listener() = default;

  /// `data` is valid during the call only.
  virtual void on_socket_receive(udp_socket* socket, const std::uint8_t* data, std::size_t size,
                                 const inet_socket_address& from) = 0;
  virtual void on_socket_receive_failed(udp_socket* socket, int error) = 0;
  /// Sends are synchronous, so these two are never raised.
  virtual void on_socket_sent(udp_socket* /*socket*/, std::size_t /*bytes*/) {}
  virtual void on_socket_send_failed(udp_socket* /*socket*/, int /*error*/) {}
};

/// An IPv4 datagram endpoint. Used on its event loop's thread, or before its first receive.
class udp_socket : public object, public listenable<udp_socket_listener> {
 public:
  virtual ~udp_socket() = default;

  virtual bool is_open() const = 0;
  /// Pending receives fail with ECANCELED.
  virtual void close() = 0;
  /// Closes so that the listener hears nothing more.
  virtual void detach_and_close() = 0;
  /// Binds on every interface; port 0 takes any free one. False, with errno telling why, when it cannot.
  virtual bool open(std::uint16_t port) = 0;
  /// Asks for one datagram, cut to `max_size`. Any number may be pending; they are served in order.
  virtual void receive(std::size_t max_size) = 0;
  /// Never blocks the loop: when the system's buffer is full the datagram is dropped, and the result is still true.
  /// Another failure is logged, but one that repeats only once a second, with the count of those left out.
  virtual bool send_to(const void* data, std::size_t size, const socket_address& to) = 0;
  virtual inet_socket_address local_address() const = 0;
  virtual bool get_local_address(socket_address& out) const = 0;
  /// Asks the system for this much room for datagrams that wait on the open socket. It may grant less.
  virtual void set_receive_buffer_size(int bytes) = 0;
};

}  // namespace gim
