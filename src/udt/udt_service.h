#pragma once

#include "foundation/object.h"

class udt_acceptor;
class udt_socket;

/// UDT over an event loop: the factory of acceptors and sockets that stand in for those of TCP. The service and all
/// that it makes are used on the loop's thread and take no locks.
///
/// Holders may let go in any order. When the service goes, it closes its sockets and frees its UDP ports; an acceptor
/// or a socket that outlives it stays closed.
class udt_service : public gim::object {
 public:
  /// The service runs with its loop, so these two have nothing to do.
  virtual bool start() = 0;
  virtual void stop() = 0;

  /// A new acceptor with a count of 0.
  virtual udt_acceptor* create_acceptor() = 0;
  /// A new socket, which the service holds until it is closed or its connection has ended.
  virtual udt_socket* create_socket() = 0;
};
