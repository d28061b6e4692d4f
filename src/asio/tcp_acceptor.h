#pragma once

#include <cstdint>

#include "asio/listenable.h"
#include "asio/tcp_socket.h"

namespace gim {

class tcp_acceptor;

/// Called on the event loop. A listener may close or release the acceptor from inside either event.
class tcp_acceptor_listener {
 public:
  /// A listener that wants the connection takes a reference to `socket`.
  virtual void on_socket_accept(tcp_acceptor* acceptor, tcp_socket* socket, const inet_socket_address& peer) = 0;
  /// The acceptor goes on accepting, unless this is the ECANCELED that follows a close.
  virtual void on_socket_accept_failed(tcp_acceptor* /*acceptor*/, int /*error*/) {}

 protected:
  ~tcp_acceptor_listener() = default;
};

/// A listening endpoint, over TCP or over UDT, that accepts from its opening until its close. Used on its event
/// loop's thread, except that the first `open` may come from any.
class tcp_acceptor : public object, public listenable<tcp_acceptor_listener> {
 public:
  virtual ~tcp_acceptor() = default;

  virtual bool is_open() const = 0;
  virtual bool get_local_address(socket_address& out) const = 0;
  virtual inet_socket_address local_address() const = 0;
  virtual void close() = 0;
  /// Listens on every interface. False, with errno telling why, when it cannot.
  virtual bool open(std::uint16_t port, bool reuse_address) = 0;
};

}  // namespace gim
