#pragma once

#include <thread>

#include "proxy/bsd_socket.h"
#include "proxy/libudt_socket.h"
#include "proxy/ravolink.h"

/// The threaded engine: blocking sockets, the UDT library, an accept thread for each server and two threads for each
/// session. The accept threads hold the instance, so it lives until it is shut down.
class sync_ravolink final : public ravolink {
 public:
  /// The caller puts the result into a shared pointer.
  static sync_ravolink* create() { return new sync_ravolink; }

 private:
  sync_ravolink();

  bool open_servers() override;
  void stop() override;

  /// Opens `server` on every interface at `endpoint`'s port, entering the port in `entry` if given before it listens;
  /// when it cannot, logs and keeps the reason in `failure_`.
  bool open_server(gim::socket& server, endpoint_failure endpoint, const char* failure_text, listening_tcp_port* entry);
  void run_tcp_accept_loop();
  void run_udt_accept_loop();
  /// Returns, with the error of the last accept, once `server` has been closed.
  template <class Socket>
  int accept_clients(Socket& server, bool by_udt);
  void admit(gim::socket* client, const gim::inet_socket_address& peer, bool by_udt);

  const gim::ref_ptr<gim::bsd_socket> tcp_server_ = new gim::bsd_socket;
  const gim::ref_ptr<gim::libudt_socket> udt_server_ = new gim::libudt_socket;
  std::thread tcp_accept_thread_;
  std::thread udt_accept_thread_;
};
