/*
 * Chains two relay processes from the far end to the near one, because each piece needs the port
 * of the one behind it.
 */
#include "hop.h"

#include "support/process_usage.h"

namespace bench {

route::route(std::uint16_t target_port, const wire& conditions) : target_port_(target_port) {
  if (conditions) forwarder_.emplace(target_port, *conditions);
}

// Members are initialised in the order of their declaration, so the class must keep declaring
// `far_`, `route_` and `near_` in this order.
hop::hop(support::engine near_kind, support::engine far_kind, const wire& conditions, const std::string& settings)
    : far_(far_kind, settings),
      route_(far_.udt_port(), conditions),
      near_(near_kind, settings + support::next_proxy(route_.port())) {}

support::tcp_stream hop::ask() {
  support::tcp_stream client = support::ask_relay(near_.tcp_port(), service_.address());
  support::expect_grant(client, service_.address());
  return client;
}

void hop::expect_only_udt() const {
  if (support::is_connected_to(near_.id(), service_.port())) throw std::runtime_error("a session fell back to TCP");
}

}  // namespace bench
