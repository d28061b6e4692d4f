#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/plain_sockets.h"

namespace support {

/// Thrown where this process may not make network namespaces, as without root.
struct namespace_unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A host of its own, in a network namespace that is joined to ours by a pair of virtual links, whose link can go
/// dead: then nothing passes either way, and nothing answers, not even with a reset or an ICMP error, as when a host
/// loses power or a NAT forgets the mapping of a connection. Its names and addresses are this process's own, and it is
/// removed when this goes.
class remote_host {
 public:
  remote_host();
  remote_host(const remote_host&) = delete;
  remote_host& operator=(const remote_host&) = delete;
  ~remote_host() { remove(); }

  /// Our address on the link, at which it reaches a server of ours that listens on every address.
  const std::string& our_address() const { return our_address_; }
  /// A TCP connection from it to this port at our address.
  tcp_stream connect(std::uint16_t port) const;
  /// Takes its end of the link down. Ours then has no carrier: what we send to it is dropped, and no answer comes.
  void go_dead();

 private:
  void remove() const;

  std::string name_;
  std::string our_link_;
  std::string its_link_;
  std::string our_address_;
  std::string its_address_;
};

}  // namespace support
