#pragma once

#include <cstdint>
#include <optional>

/// One instance's `tcp_port`, entered in the set of ports on which the instances of this process take SOCKS4 clients.
/// A connect that one instance makes to such a port arrives there from 127.0.0.1 and would pass for a local client, so
/// a session asks the set before it makes one. Instances of other processes are beyond its sight.
///
/// Owned by its instance, which enters and leaves one call at a time. The set is process-wide and never destroyed, and
/// `is_taken_here` is safe from any thread.
class listening_tcp_port {
 public:
  listening_tcp_port() = default;
  listening_tcp_port(const listening_tcp_port&) = delete;
  listening_tcp_port& operator=(const listening_tcp_port&) = delete;
  ~listening_tcp_port() { leave(); }

  /// Once the port is bound, and before it listens: a connect that completed in between would pass the check after it.
  /// Leaves an earlier port first.
  void enter(std::uint16_t port);
  /// Once nothing listens on the port any more, so that no connect to it slips through in between.
  void leave();

  /// Whether an instance of this process listens on `port`.
  static bool is_taken_here(std::uint16_t port);

 private:
  std::optional<std::uint16_t> port_;
};
