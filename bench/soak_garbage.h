#pragma once

#include "dice.h"
#include "support/plain_sockets.h"

namespace soak {

/// Misbehaves on the ports of an instance. Whatever it sends that could be taken for a SOCKS4 request names one of its
/// own two ports on 127.0.0.1, so no instance is led anywhere else. For one thread at a time.
class garbage_source {
 public:
  /// Connects, sends noise or all or part of a request, and leaves without waiting for an answer.
  void pester_tcp(std::uint16_t port, dice& luck);
  /// Sends one datagram: noise, or noise in the shape of a UDT packet.
  void pester_udp(std::uint16_t port, dice& luck);

 private:
  support::reserved_tcp_port refusing_;
  support::tcp_listener hanging_up_;
  support::udp_endpoint udp_;
};

}  // namespace soak
