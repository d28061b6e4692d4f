#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/socket_address.h"
#include "support/wait.h"

// Blocking sockets on loopback, straight over the system's calls, to play the other side. A call that has waited for
// longer than `patience` throws.

namespace support {

/// Owns a file descriptor.
class descriptor {
 public:
  explicit descriptor(int handle = -1) : handle_(handle) {}
  descriptor(descriptor&& other) noexcept : handle_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~descriptor() { close(); }

  int handle() const { return handle_; }
  int release() { return std::exchange(handle_, -1); }
  void close();
  /// Whether a read would return within `limit`.
  bool is_readable(std::chrono::milliseconds limit = {}) const;

 private:
  int handle_;
};

class plain_socket : public descriptor {
 public:
  using descriptor::descriptor;

  gim::inet_socket_address address() const;
  std::uint16_t port() const { return address().port(); }
};

class tcp_stream : public plain_socket {
 public:
  using plain_socket::plain_socket;

  /// Connects to 127.0.0.1 from `from`, which may be any loopback address.
  static tcp_stream connect(std::uint16_t port, const char* from = "127.0.0.1");

  /// False when the connection broke first.
  bool send(std::string_view bytes);
  /// Sends `bytes` in writes of `piece` bytes, each once the other end, a socket of this process that is or will soon
  /// be accepted, has read all that came before it: so each reaches the reader in a read of its own, however fast it
  /// reads. False when the connection broke first.
  bool send_in_pieces(std::string_view bytes, std::size_t piece);
  /// The same with pieces of any size.
  bool send_in_pieces(const std::vector<std::string>& pieces);
  /// Sends as much as fits within `limit`, and returns how much that was.
  std::size_t send_some(std::string_view bytes, std::chrono::milliseconds limit);
  /// What one read gives; empty at the end of the stream, orderly or not.
  std::string receive_some(std::size_t max_size = 65536);
  /// `size` bytes, or fewer when the stream ends first.
  std::string receive(std::size_t size);
  std::string receive_all() { return receive(std::string::npos); }
  /// Whether the stream ended with a reset.
  bool was_reset() const { return was_reset_; }
  /// Closes with a reset.
  void abort();

 private:
  bool was_reset_ = false;
};

class tcp_listener : public plain_socket {
 public:
  /// Port 0 lets the system pick. Any other is taken over from a `reserved_tcp_port`, or shared with another host.
  explicit tcp_listener(const char* host = "127.0.0.1", std::uint16_t port = 0);
  tcp_stream accept();
};

/// A TCP port that refuses connections and that the system gives to nobody else, though a server that asks for it
/// with SO_REUSEADDR gets it.
class reserved_tcp_port : public plain_socket {
 public:
  reserved_tcp_port();
};

class udp_endpoint : public plain_socket {
 public:
  struct datagram {
    std::string bytes;
    gim::inet_socket_address from;
  };

  /// Port 0 lets the system pick.
  explicit udp_endpoint(std::uint16_t port = 0, const char* host = "127.0.0.1");

  void send_to(std::string_view bytes, const gim::inet_socket_address& to);
  datagram receive();
  std::optional<datagram> try_receive(std::chrono::milliseconds limit = {});
};

/// A UDP port that was free a moment ago. Another process may take it, so be ready to ask again.
inline std::uint16_t free_udp_port() { return udp_endpoint(0, "0.0.0.0").port(); }

}  // namespace support
