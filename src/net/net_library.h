/*
 * Offers TCP servers, HTTP servers and HTTP connections by two routes: the library takes an event
 * loop with the call, while a `net_factory`, itself made by the library, remembers one loop.
 * Callers work with the abstract classes, and the `_impl` classes derive from them.
 * `net_library_info` is the record that ties the library to its module.
 */
#pragma once

#include "asio/io_service.h"
#include "foundation/library.h"
#include "net/http_connection.h"
#include "net/http_server.h"
#include "net/tcp_server.h"

// Every factory here returns a new object with a count of 0, which holds its event loop.

namespace gim {

/// The toolkit's factories, bound to one event loop.
class net_factory : public object {
 public:
  /// Borrowed.
  virtual io_service* get_io_service() = 0;
  virtual tcp_server* create_tcp_server() = 0;
  virtual http_server* create_http_server() = 0;
  virtual http_connection* create_http_connection() = 0;
  /// Always null.
  virtual object* reserved_factory() = 0;
};

class net_library : public library {
 public:
  virtual net_factory* create_net_factory(io_service* service) = 0;
  virtual tcp_server* create_tcp_server(io_service* service) = 0;
  virtual http_server* create_http_server(io_service* service) = 0;
  virtual http_connection* create_http_connection(io_service* service) = 0;
  /// Always null.
  virtual object* reserved_factory() = 0;
};

// Passes its one loop to what it creates, so objects from the same factory share a thread.
class net_factory_impl final : public object_impl<net_factory> {
 public:
  explicit net_factory_impl(io_service* service) : io_service_(service) {}

  io_service* get_io_service() override { return io_service_.get(); }
  tcp_server* create_tcp_server() override;
  http_server* create_http_server() override;
  http_connection* create_http_connection() override;
  object* reserved_factory() override { return nullptr; }

 private:
  // Held, so the pointer that `get_io_service` lends out stays good for as long as the factory
  // lives.
  ref_ptr<io_service> io_service_;
};

class net_global_service_manager_impl final : public global_service_manager_impl {};

// Declares no fields: the loop goes from the argument to the new object, so two calls may use
// different loops.
class net_library_impl final : public library_impl<net_library, net_global_service_manager_impl> {
 public:
  net_factory* create_net_factory(io_service* service) override;
  tcp_server* create_tcp_server(io_service* service) override;
  http_server* create_http_server(io_service* service) override;
  http_connection* create_http_connection(io_service* service) override;
  object* reserved_factory() override { return nullptr; }
};

/// The module "gim.net".
class net_library_info final : public library_record<net_library_impl> {
 public:
  net_library_info();
};

}  // namespace gim
