#pragma once

#include <cstddef>

#include "net/io_session.h"
#include "net/url_message.h"

namespace gim {

/// The server's side of an exchange: fill in the response, `send_header`, `send_data` any number of times, `finish`.
/// All requests of a connection get the same session. It may be kept after the connection has ended, and then sends
/// nothing. Used on the server's event loop.
class url_session : public object {
 public:
  /// Closes the connection at once, and drops what is still queued.
  virtual void close() = 0;
  /// Ends the response. The exchange ends when all of it has been written, which may be inside this call.
  virtual void finish() = 0;
  /// Starts over with an empty response. Keep-alive stays as it is.
  virtual void reset() = 0;
  /// Borrowed; null once the connection is gone.
  virtual io_session* get_io_session() = 0;
  /// Borrowed.
  virtual url_response* get_response() = 0;

  /// Both are false when the send queue is full, after `finish`, and when the connection has ended. `send_header` also
  /// refuses a response that holds a line break, and `send_data` a size of 2 GiB or more.
  virtual bool send_header() = 0;
  virtual bool send_data(const void* data, std::size_t size) = 0;

  virtual bool is_chunked() const = 0;
  /// Ignored once the header has been sent, and for a request before HTTP/1.1, which cannot take chunks: without a
  /// Content-Length, the close of the connection then ends the body.
  virtual void set_chunked(bool chunked) = 0;
  virtual bool is_finished() const = 0;
  /// Whether the connection stays open for another request: off when the request asks for its close, as one before
  /// HTTP/1.1 does unless it says "Connection: keep-alive". It also closes after a body whose end nothing else marks.
  virtual bool is_keep_alive() const = 0;
  virtual void set_keep_alive(bool keep_alive) = 0;
};

}  // namespace gim
