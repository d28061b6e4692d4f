#pragma once

#include "foundation/object.h"
#include "foundation/runnable.h"

namespace boost::asio {
class io_context;
}

namespace gim {

class name_resolver;
class tcp_acceptor;
class tcp_socket;
class timer;
class udp_socket;

/// Runs tasks on one thread of its own. Any thread may `post`; the other operations are the owner's, who stops the
/// service before releasing it.
class task_service : public object {
 public:
  virtual void start() = 0;
  /// Tasks that have not run wait for the next start, or are discarded with the service.
  virtual void stop() = 0;
  virtual void stop_with_timeout(int milliseconds) = 0;
  /// Waits for the thread without stopping it.
  virtual void join() = 0;
  /// Holds a reference to `task` until it has run.
  virtual void post(runnable* task) = 0;
};

/// An event loop, and the factory of the objects that live on it. Each factory returns a new object with a count of 0.
///
/// Those objects take no locks: use them on the loop's thread, or before their first operation has started. They never
/// raise an event inside the call that started the operation. A pending operation keeps its object alive, so close an
/// object before dropping it. An object may outlive a service whose thread has ended; after a timed stop that ran out,
/// release the objects first, or that thread may take the loop apart under them.
class io_service : public task_service {
 public:
  virtual name_resolver* create_name_resolver() = 0;
  virtual udp_socket* create_udp_socket() = 0;
  virtual tcp_socket* create_tcp_socket() = 0;
  virtual tcp_acceptor* create_tcp_acceptor() = 0;
  virtual timer* create_once_timer() = 0;
  virtual timer* create_periodic_timer() = 0;
  virtual boost::asio::io_context& get_io_service() = 0;

  /// These take over an IPv4 descriptor, and throw a system error when the loop cannot watch it.
  virtual udp_socket* create_udp_socket_from_handle(int handle) = 0;
  virtual tcp_socket* create_tcp_socket_from_handle(int handle) = 0;
  virtual tcp_acceptor* create_tcp_acceptor_from_handle(int handle) = 0;
};

}  // namespace gim
