#include "proxy/listening_tcp_port.h"

#include <mutex>
#include <set>

namespace {

/// A multiset, so that each instance's entry is its own, whatever the order in which instances come and go.
struct port_set {
  std::mutex mutex;
  std::multiset<std::uint16_t> ports;
};

/// Instances may still run while the process exits, so it has no destructor.
port_set& process_ports() {
  static port_set& ports = *new port_set;
  return ports;
}

}  // namespace

void listening_tcp_port::enter(std::uint16_t port) {
  leave();
  auto& set = process_ports();
  const std::lock_guard lock(set.mutex);
  set.ports.insert(port);
  port_ = port;
}

void listening_tcp_port::leave() {
  if (!port_) return;
  auto& set = process_ports();
  const std::lock_guard lock(set.mutex);
  set.ports.erase(set.ports.find(*port_));
  port_.reset();
}

bool listening_tcp_port::is_taken_here(std::uint16_t port) {
  auto& set = process_ports();
  const std::lock_guard lock(set.mutex);
  return set.ports.count(port) != 0;
}
