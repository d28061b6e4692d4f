#pragma once

#include <cstdint>

#include "foundation/iterator.h"
#include "net/io_session.h"

namespace gim {

class io_server;

/// Called on the event loop. A listener may close sessions, and stop or release the server, from inside either event.
class io_server_listener {
 public:
  /// The place to give the session its listener and decoder. True keeps and opens it, false drops it.
  virtual bool on_session_accepted(io_server* server, io_session* session) = 0;
  /// Raised once for a kept session that has failed with `code`, or has been closed, which gives ECANCELED.
  virtual void on_session_closed(io_server* /*server*/, io_session* /*session*/, int /*code*/) {}

 protected:
  ~io_server_listener() = default;
};

class io_server : public object {
 public:
  /// Not owned. Without a listener, every connection is dropped.
  virtual void set_listener(io_server_listener* listener) = 0;
};

/// Accepts connections, and holds their sessions until they fail or are closed. Used on its event loop's thread.
class tcp_server : public io_server {
 public:
  /// Stops, and then listens on every interface.
  virtual bool start(std::uint16_t port) = 0;
  /// Stops listening, and closes and releases every session without an event. So does releasing the server.
  virtual void stop() = 0;
  /// For the next start.
  virtual void set_reuse_address(bool reuse) = 0;
  virtual int get_session_count() const = 0;
  /// Both return a new iterator with a count of 0. Closing its current session does not invalidate it.
  virtual iterator<const io_session>* const_iterate() const = 0;
  virtual iterator<io_session>* iterate() = 0;
};

}  // namespace gim
