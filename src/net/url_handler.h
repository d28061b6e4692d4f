#pragma once

#include <cstddef>
#include <cstdint>

#include "net/url_session.h"

namespace gim {

/// The application's answer to one request. The connection holds it until its next request or its end. Called on the
/// event loop; it may close the session, and stop or release the server, from inside any event.
class url_handler : public object {
 public:
  virtual void handle_request(url_session* session, url_request* request) = 0;
  /// Whatever arrives between the request's head and the end of the exchange, undecoded.
  virtual void on_body(url_session* session, const std::uint8_t* data, std::size_t size) = 0;
  /// The connection has failed or the client has closed it, during the exchange or after. The session is closed next.
  virtual void on_error(url_session* session, int code) = 0;
  /// One queued buffer has been written.
  virtual void on_sent(url_session* session, std::size_t bytes) = 0;
  /// The exchange has ended. `session` is null when the connection was closed with it.
  virtual void after_sent(url_session* session) = 0;
};

/// A base for handlers, which closes the session on whatever they do not deal with.
class url_handler_adapter : public object_impl<url_handler> {
 public:
  void handle_request(url_session* session, url_request* /*request*/) override { session->close(); }
  void on_body(url_session* session, const std::uint8_t* /*data*/, std::size_t /*size*/) override { session->close(); }
  void on_error(url_session* session, int /*code*/) override { session->close(); }
  void on_sent(url_session* /*session*/, std::size_t /*bytes*/) override {}
  void after_sent(url_session* /*session*/) override {}
};

}  // namespace gim
