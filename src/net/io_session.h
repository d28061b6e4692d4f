#pragma once

#include <cstddef>

#include "foundation/socket_address.h"
#include "net/message_decoder.h"

namespace gim {

class io_session;

/// Called on the event loop. A listener may close, reopen or release the session from inside any event.
/// `on_close` is the last event of a connection: the operations that a close cancels are not reported.
class io_session_listener {
 public:
  virtual void on_open(io_session* /*session*/) {}
  /// Raised inside every `close`, except one that comes from this very event.
  virtual void on_close(io_session* /*session*/) {}
  /// `code` is the socket's, the resolver's or the decoder's. Closing is left to the listener.
  virtual void on_error(io_session* /*session*/, int /*code*/) {}
  virtual void on_message(io_session* /*session*/, const decoded_message& /*decoded*/) {}
  /// One queued buffer has been written.
  virtual void on_sent(io_session* /*session*/, std::size_t /*bytes*/) {}
  /// The decoder that suits this listener. Sessions never ask: whoever sets one up passes it to `set_decoder`.
  virtual message_decoder* create_decoder() = 0;

 protected:
  ~io_session_listener() = default;
};

/// A listener that its session owns.
class io_session_handler : public object, public io_session_listener {};

/// One connection, seen as a stream of decoded messages. Used on its event loop's thread.
class io_session : public object {
 public:
  /// Not owned. Without a listener, events are dropped.
  virtual void set_listener(io_session_listener* listener) = 0;
  /// Holds `handler` in place of an earlier one, and makes it the listener.
  virtual void set_handler(io_session_handler* handler) = 0;
  /// Holds `decoder`. A session without one ignores the first block and receives no second.
  virtual void set_decoder(message_decoder* decoder) = 0;
  /// Never null.
  virtual message_decoder* get_decoder() const = 0;

  /// The same as `send`.
  virtual bool send_bytes(const void* data, std::size_t size) = 0;
  virtual void receive(std::size_t max_size) = 0;
  /// Starts a receive unless one is pending.
  virtual void start_receive() = 0;
  /// Queues a copy of the bytes. False when the queue is full or the session is closed.
  virtual bool send(const void* data, std::size_t size) = 0;
  virtual void receive_n(std::size_t size) = 0;
  virtual int send_queue_size() const = 0;
  virtual void set_max_send_queue(int count) = 0;
  virtual bool is_connected() const = 0;
  virtual bool is_receive_idle() const = 0;

  virtual bool get_local_address(socket_address& out) const = 0;
  virtual bool get_remote_address(socket_address& out) const = 0;
  /// 0.0.0.0:0 when there is none.
  virtual inet_socket_address local_address() const = 0;
  virtual inet_socket_address remote_address() const = 0;

  /// Drops what is still queued for sending.
  virtual void close() {}
  /// Closes so that the listener hears nothing more.
  virtual void detach_and_close() {}
  /// Stops decoding and receiving, and leaves the connection open.
  virtual void stop() {}
  /// Ends the stream for the peer once what is queued is written, and goes on receiving.
  virtual void shutdown_send() {}
  /// Decodes the block at hand to its end, and starts no further receive until `resume`. Opening ends a pause too.
  virtual void pause() {}
  virtual void resume() {}

  virtual int get_max_send_queue() const = 0;
};

}  // namespace gim
