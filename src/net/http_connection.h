#pragma once

#include <cstdint>

#include "foundation/string_table.h"
#include "net/url_message.h"

namespace gim {

class http_connection;

/// Called on the event loop. An exchange ends with `on_complete` or `on_error`. From inside any event, a listener may
/// close or release the connection or start another request, and then hears no more of the old exchange.
class http_connection_listener {
 public:
  /// The head of the final response. `url` is what was requested last, after any redirects.
  virtual void on_response(http_connection* connection, url_response* response, const char* url) = 0;
  /// Never goes past the Content-Length. `data` is valid during the call only.
  virtual void on_data(http_connection* connection, const std::uint8_t* data, int size) = 0;
  /// Never raised.
  virtual void on_reserved(http_connection* /*connection*/) {}
  virtual void on_complete(http_connection* connection, std::int64_t received) = 0;
  /// `code` is the session's: `end_of_stream` for a response that was cut short, `bad_header_block` for one whose
  /// head does not parse, and `decoder_failed` for one whose head is too long. Or it is ELOOP, for an eleventh
  /// redirect; ENOTSUP, for a redirect that asks for a request body again, which the connection does not keep; EPROTO,
  /// for a range that the response does not give, or a body that it does not frame by one decimal length or the close
  /// (a transfer coding included: the connection does not decode one).
  virtual void on_error(http_connection* connection, int code) = 0;

 protected:
  ~http_connection_listener() = default;
};

class http_connection_options : public object {
 public:
  /// Keep-alive on, the integer option 10, protocol "HTTP" and version "1.0".
  virtual void reset() = 0;
  /// Whether a connection may carry more than one request.
  virtual bool get_keep_alive() const = 0;
  virtual void set_keep_alive(bool keep_alive) = 0;
  /// Stored for the caller; the connection does not read it.
  virtual int get_int_option() const = 0;
  virtual void set_int_option(int value) = 0;
  /// For these two, null and the empty text store the default.
  virtual const char* get_protocol() const = 0;
  virtual void set_protocol(const char* protocol) = 0;
  virtual const char* get_version() const = 0;
  virtual void set_version(const char* version) = 0;
};

/// An HTTP/1.0 client with one exchange at a time, over plain TCP whatever the scheme. It follows redirects, skips
/// interim (1xx) responses, and does not decode chunked bodies. Used on its event loop's thread.
class http_connection : public object {
 public:
  /// Starts an exchange in place of one that is under way. `headers` may be null. False, with nothing changed, when
  /// the URL does not parse or the request would hold a line break.
  virtual bool request(const char* url, const char* method, const string_table* headers) = 0;
  /// Queues bytes of the request's body. False until the request has gone out, after a close or an error, when the
  /// queue is full, and for a negative size.
  virtual bool send(const void* data, int size) = 0;
  /// A GET of `length` bytes from `offset`. A negative length means all from the offset on, a negative offset the last
  /// `length` bytes, and both together everything. Of `headers`, only User-Agent, Pragma, Cookie and Authorization
  /// are sent. False as for `request`, and for a length of 0.
  virtual bool download(const char* url, std::int64_t offset, std::int64_t length, const string_table* headers) = 0;

  /// Not owned; may be null.
  virtual void set_listener(http_connection_listener* listener) = 0;
  virtual http_connection_listener* get_listener() const = 0;
  /// Borrowed.
  virtual http_connection_options* get_options() = 0;
  virtual const http_connection_options* get_const_options() const = 0;

  /// From when a request has gone out, which is after connecting, until its exchange ends.
  virtual bool is_busy() const = 0;
  /// Ends the exchange and the connection without an event.
  virtual void close() = 0;
  /// Delivers what has been received, and receives no more until `resume` or until the next request goes out.
  virtual void pause() = 0;
  virtual void resume() = 0;
  /// Closes, and forgets the listener.
  virtual void detach_and_close() = 0;

  /// Both ignore a size outside 1 KiB to 2 MiB. The first holds from the next receive on, the second from the next
  /// request.
  virtual void set_receive_size(int bytes) = 0;
  virtual void set_max_header_size(int bytes) = 0;
};

}  // namespace gim
