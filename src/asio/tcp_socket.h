#pragma once

#include <cstddef>
#include <cstdint>

#include "asio/listenable.h"
#include "foundation/object.h"
#include "foundation/socket_address.h"

namespace gim {

class tcp_socket;

/// Called on the event loop. A listener may close, reconnect or release the socket from inside any event.
/// Operations that a close cancels report ECANCELED.
class tcp_socket_listener {
 public:
  virtual ~tcp_socket_listener() = default;

  virtual void on_socket_connect(tcp_socket* /*socket*/) {}
  virtual void on_socket_connect_failed(tcp_socket* /*socket*/, int /*error*/) {}
  /// `data` is valid during the call only.
  virtual void on_socket_receive(tcp_socket* socket, const std::uint8_t* data, std::size_t size) = 0;
  /// A receive failed, or met the `end_of_stream`, which only an end that the peer sent in good order is: a connection
  /// that the peer cut short or that was lost fails with another error, after every byte that had arrived. The socket
  /// stays open.
  virtual void on_socket_error(tcp_socket* socket, int error) = 0;
  virtual void on_socket_sent(tcp_socket* /*socket*/, std::size_t /*bytes*/) {}
  /// A write failed, and the send queue was discarded.
  virtual void on_socket_send_failed(tcp_socket* socket, int error) { on_socket_error(socket, error); }
};

/// An asynchronous IPv4 stream connection, over TCP or over UDT. Used on its event loop's thread.
class tcp_socket : public object {
 public:
  virtual void set_listener(tcp_socket_listener* listener) = 0;
  virtual void reset_listener() = 0;
  virtual bool bind(const socket_address& address) = 0;
  virtual bool bind_port(std::uint16_t port) = 0;
  /// Drops what is still queued for sending.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  /// Whether the last connect, receive or write ended well.
  virtual bool is_connected() const = 0;
  virtual int native_handle() const = 0;
  /// Closes so that the listener hears nothing more.
  virtual void detach_and_close() = 0;
  /// Ends the stream for the peer after what is queued, and goes on receiving. Without a half-close in the transport,
  /// nothing happens. False once the end could not go out, on a connection that broke first.
  virtual bool shutdown_send() { return true; }

  /// Starts one read of at most `max_size`, or of exactly `size`, bytes. Keep only one pending.
  virtual void receive(std::size_t max_size) = 0;
  virtual void receive_n(std::size_t size) = 0;
  /// Both queue a copy of the bytes. False when the queue is full.
  virtual bool send_bytes(const void* data, std::size_t size) = 0;
  virtual bool send(const void* data, std::size_t size) = 0;
  virtual bool is_sending() const = 0;
  virtual bool is_receiving() const = 0;
  /// Ends an earlier connection and starts a new one; the outcome is an event. Send only once it has come.
  virtual bool connect(const socket_address& address) = 0;

  /// The limit counts buffers, not bytes. 0 is ignored, and a negative count lifts the limit.
  virtual void set_max_send_queue(int count) = 0;
  virtual int get_max_send_queue() const = 0;
  /// The buffer that is being written included.
  virtual int send_queue_size() const = 0;
  virtual bool get_local_address(socket_address& out) const = 0;
  virtual bool get_remote_address(socket_address& out) const = 0;

  /// Closes so that the peer sees the connection cut short rather than finished: over TCP it gets a reset in place
  /// of the end of stream that `close` sends, and what it has not taken yet is dropped. UDT has only one kind of end,
  /// so there this is `close`.
  virtual void abort() { close(); }
};

}  // namespace gim
