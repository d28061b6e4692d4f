#pragma once

#include <optional>

#include "support/lossy_forwarder.h"
#include "support/relay.h"
#include "support/socks4_client.h"

namespace bench {

/// What lies between two UDT ends. Nothing stands for the clean wire: loopback, without even a forwarder.
using wire = std::optional<support::link_conditions>;

/// The way to a UDP port over a wire.
class route {
 public:
  route(std::uint16_t target_port, const wire& conditions);
  std::uint16_t port() const { return forwarder_ ? forwarder_->port() : target_port_; }

 private:
  std::uint16_t target_port_;
  std::optional<support::lossy_forwarder> forwarder_;
};

/// Two fresh relay processes and a service behind them. Beyond engine, ports and next hop they get only `settings`.
class hop {
 public:
  hop(support::engine near_kind, support::engine far_kind, const wire& conditions, const std::string& settings);

  support::relayed_connection connect() { return support::connect_through(near_.tcp_port(), service_); }
  /// The client's end of a granted connection to the service, which the service has yet to accept. Safe from any
  /// thread, like `accept`.
  support::tcp_stream ask();
  /// The service's end of the next connection that reached it.
  support::tcp_stream accept() { return service_.accept(); }
  /// Throws when a standing session fell back to TCP, which would make nonsense of its figures.
  void expect_only_udt() const;

  pid_t near_process() const { return near_.id(); }
  pid_t far_process() const { return far_.id(); }

 private:
  support::tcp_listener service_;
  support::relay_process far_;
  route route_;
  support::relay_process near_;
};

}  // namespace bench
