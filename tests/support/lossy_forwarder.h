#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace support {

/// What a path does to datagrams, in each direction on its own. The defaults leave them alone.
struct link_conditions {
  /// Probabilities for each datagram, from 0 to 1.
  double loss = 0;
  double duplication = 0;
  double reordering = 0;
  /// One way.
  std::chrono::microseconds delay{0};
  /// How much longer a reordered datagram takes.
  std::chrono::microseconds reordering_delay{3000};
  /// In bit/s, the 28 bytes of IP and UDP headers included; 0 for no limit.
  std::uint64_t rate = 0;
  /// How much may wait for a limited link. A datagram that does not fit is dropped.
  std::size_t queue_bytes = 1'250'000;
  /// The same seed gives the nth datagram of a direction the same luck.
  std::uint64_t seed = 1;
};

/// A bad network on loopback. On a thread of its own, it forwards datagrams both ways between whoever sends to `port`
/// and 127.0.0.1:`target_port`. The target sees each sender under a port of its own; all of them share the one link.
class lossy_forwarder {
 public:
  lossy_forwarder(std::uint16_t target_port, link_conditions conditions);
  /// Drops what is still under way.
  ~lossy_forwarder();

  std::uint16_t port() const;
  /// From now on drops every datagram, both ways, as a host that hangs.
  void cut();
  /// Forwards again after a cut, as a link that comes back.
  void mend();

 private:
  class worker;
  std::unique_ptr<worker> worker_;
};

}  // namespace support
