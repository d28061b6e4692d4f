#pragma once

#include "foundation/object.h"
#include "foundation/socket_address.h"

namespace gim {

/// A blocking IPv4 stream socket, over TCP or over UDT, that reports failure by its results.
///
/// One thread may receive while another sends, and any thread may close, which wakes both. The last reference closes.
class socket : public object {
 public:
  /// -1 while closed.
  virtual int native_handle() const = 0;
  virtual bool is_open() const = 0;
  /// Never waits for the peer; see `drain`.
  virtual void close() = 0;
  /// Closes so that the peer sees the connection cut short rather than finished: over TCP it gets a reset. UDT has
  /// only one kind of end, so there this is `close`.
  virtual void abort() = 0;
  virtual bool listen(int backlog) = 0;
  /// Closes first.
  virtual bool open(int family, int type, int protocol) = 0;
  virtual bool ioctl(int request, void* argument) = 0;
  virtual bool setsockopt(int level, int name, const void* value, int length) = 0;
  virtual bool local_address(socket_address& out) const = 0;
  virtual bool remote_address(socket_address& out) const = 0;
  /// The calling thread's errno, whatever the transport.
  virtual int last_error() const = 0;
  virtual bool connect(const socket_address& peer) = 0;
  /// These four return the count, 0 at an end of stream that the peer sent in good order, or -1. A connection that
  /// the peer cut short, or that was lost, ends in -1 with errno ECONNRESET, after every byte that had arrived. The
  /// `_n` forms move all `size` bytes, or return the result of the call that failed.
  virtual int send(const void* data, int size) = 0;
  virtual int send_n(const void* data, int size) = 0;
  virtual int receive(void* buffer, int size) = 0;
  virtual int receive_n(void* buffer, int size) = 0;
  /// The handle of the new connection, or -1.
  virtual int accept(socket_address& peer) = 0;
  virtual bool bind(const socket_address& local) = 0;

  /// False once the connection is broken or closed, though received bytes may still wait to be read.
  virtual bool is_connected() const = 0;
  /// Waits until the peer has all that was sent, however long that takes, or until the connection breaks or is
  /// closed, and says whether the peer has it all. Nothing can be sent afterwards.
  virtual bool drain() = 0;
  /// `abort`, once the peer has all that was sent, or once that has stopped making progress for a while; so that a
  /// connection cut on the other side of a relay costs this peer no byte that reached us.
  virtual void abort_when_delivered() = 0;
  /// Waits until the reader of this socket has taken what has arrived, for as long as `destination`, where the reader
  /// passes it on, stays connected: a reader that pauses is waited for however long it pauses, as TCP waits. A close
  /// drops what is left unread, which a UDT peer takes for delivered once it is acknowledged; a TCP peer learns of it
  /// by the reset that such a close sends, so there this waits for nothing.
  virtual void await_reader(const socket& destination) = 0;
};

/// What the two transports do alike.
class socket_base : public object_impl<socket> {
 public:
  int native_handle() const final { return handle_; }
  bool is_open() const final { return handle_ >= 0; }
  int last_error() const final;
  int send_n(const void* data, int size) final;
  int receive_n(void* buffer, int size) final;

 protected:
  static constexpr int no_handle = -1;

  explicit socket_base(int handle) : handle_(handle) {}

  std::atomic<int> handle_;
};

}  // namespace gim

/// Opens `server`, of either transport, and binds it to `local`, ready to listen.
bool bind_tcp_server(gim::socket& server, const gim::socket_address& local);
/// Makes a bound `server` listen.
bool listen_tcp_server(gim::socket& server);
/// Both at once.
bool open_tcp_server(gim::socket& server, const gim::socket_address& local);
