#pragma once

#include "asio/tcp_acceptor.h"
#include "proxy/ravolink.h"
#include "udt/udt_service.h"

/// The asynchronous engine: both acceptors, every session and our own UDT transport on the one event-loop thread.
class async_ravolink final : public ravolink, public gim::tcp_acceptor_listener {
 public:
  /// The caller puts the result into a shared pointer.
  static async_ravolink* create() { return new async_ravolink; }
  ~async_ravolink() override;

 private:
  async_ravolink();

  bool open_servers() override;
  void stop() override;
  void on_socket_accept(gim::tcp_acceptor* acceptor, gim::tcp_socket* socket,
                        const gim::inet_socket_address& peer) override;

  bool open_acceptors();
  /// Opens `acceptor` at `endpoint`'s port; when it cannot, logs and keeps the reason in `failure_`.
  bool open_acceptor(gim::tcp_acceptor& acceptor, endpoint_failure endpoint, const char* failure_text);

  gim::ref_ptr<gim::tcp_acceptor> tcp_acceptor_;
  gim::ref_ptr<gim::tcp_acceptor> udt_acceptor_;
  gim::ref_ptr<udt_service> udt_service_;
};
