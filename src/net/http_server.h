#pragma once

#include <cstdint>

#include "net/url_handler.h"

namespace gim {

class http_server;

class http_server_listener {
 public:
  /// Called on the event loop for each request. The server takes a reference to the handler; null gives a 404.
  virtual url_handler* create_handler(http_server* server, url_session* session, url_request* request) = 0;

 protected:
  ~http_server_listener() = default;
};

/// Serves up to 100 requests on each connection, one after the other: there is no pipelining. A connection is closed
/// when an exchange ends before the body of its request has arrived. Used on its event loop's thread.
class http_server : public object {
 public:
  /// Not owned. Without a listener, every request gets a 404.
  virtual void set_listener(http_server_listener* listener) = 0;
  /// Stops, and then listens on every interface.
  virtual bool start(std::uint16_t port) = 0;
  /// Stops listening, and closes every connection without an event. So does releasing the server.
  virtual void stop() = 0;
  /// For the next start.
  virtual void set_reuse_address(bool reuse) = 0;
  /// The number of open connections.
  virtual int get_session_count() const = 0;
};

}  // namespace gim
