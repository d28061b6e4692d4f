#pragma once

#include <string>
#include <vector>

#include "asio/io_service.h"
#include "asio/name_resolver.h"
#include "net/tcp_session.h"

namespace gim {

/// A session that makes its own connection. Releasing it closes that connection, without an event.
class tcp_client : public tcp_session, public name_resolver_listener {
 public:
  explicit tcp_client(io_service* service) : tcp_session(service->create_tcp_socket()), io_service_(service) {}
  ~tcp_client() override;

  /// Connects to a dotted address, or to the first address of a name, in place of any earlier connection or attempt.
  /// `on_close` is raised once the address is known. The outcome is `on_open` or `on_error`, whose code is 0 for a name
  /// without an IPv4 address.
  void connect(const std::string& host, std::uint16_t port);
  void close() override;

 private:
  void on_resolve(name_resolver* resolver, const std::string& host, int error,
                  const std::vector<std::uint32_t>& addresses) override;
  void on_socket_connect(tcp_socket* /*socket*/) override;
  void on_socket_connect_failed(tcp_socket* /*socket*/, int error) override { handle_error(error); }

  void look_up(const std::string& host);
  void cancel_lookup();
  void connect_to(std::uint32_t network_ip);
  void renew_socket();

  ref_ptr<io_service> io_service_;
  /// Null unless a lookup is pending.
  ref_ptr<name_resolver> resolver_;
  std::uint16_t port_ = 0;
  std::uint64_t close_count_ = 0;
};

}  // namespace gim
