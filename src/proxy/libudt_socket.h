#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "foundation/clock.h"
#include "proxy/socket.h"

namespace gim {

/// A blocking socket over the UDT library, which must have been started. Sockets may share a local port.
class libudt_socket final : public socket_base {
 public:
  struct packet_loss {
    /// Since the previous sample.
    std::int32_t percent = 0;
    /// Packets, since the connection began.
    std::int64_t total = 0;
  };
  struct loss_sample {
    packet_loss sending;
    packet_loss receiving;
  };

  /// Takes over `handle`, if there is one.
  explicit libudt_socket(int handle = no_handle) : socket_base(handle), last_heard_ms_(monotonic_now_ms()) {}
  ~libudt_socket() override { close(); }

  /// Drops what the peer has not acknowledged.
  void close() override;
  void abort() override { close(); }
  bool listen(int backlog) override;
  bool open(int family, int type, int protocol) override;
  bool ioctl(int /*request*/, void* /*argument*/) override { return false; }
  /// The system's options mean nothing here, and are ignored.
  bool setsockopt(int /*level*/, int /*name*/, const void* /*value*/, int /*length*/) override { return true; }
  bool local_address(socket_address& out) const override;
  bool remote_address(socket_address& out) const override;
  /// For a socket that was bound. Gives up within three seconds. A connect that fails leaves the socket closed.
  bool connect(const socket_address& peer) override;
  int send(const void* data, int size) override;
  /// 0 at an end that the peer announced, -1 when the connection was lost or closed. The library tells these apart
  /// by no sign: so an end that comes within `announced_end_window` of the peer's last packet counts as announced,
  /// since the library takes far longer than that to give up on a silent peer.
  int receive(void* buffer, int size) override;
  int accept(socket_address& peer) override;
  bool bind(const socket_address& local) override;
  bool is_connected() const override;
  /// A receive of 0 is an end that the peer announced.
  bool was_reset() const override { return false; }
  void drain() override;

  /// Call every second or so, from any thread; it never blocks. A minute after a connection has ended, the library
  /// discards the bytes that were not read yet. This takes them out of its reach, for `receive` to hand out.
  void rescue_unread();
  /// For a server that is about to close, after everything else on its port: drops whatever arrives from now on.
  /// The library would go on accepting connections for seconds, which nobody serves and which crash its clean-up.
  /// Returns the library's descriptor that was silenced, or -1.
  int silence_port();
  /// All zero when the connection is gone. Also notes whether the peer was heard from since the last sample.
  loss_sample sample_loss();

  static constexpr std::chrono::seconds announced_end_window{20};

 private:
  /// While a connect is under way, only that call may hand the handle back to the library.
  std::mutex close_mutex_;
  bool connecting_ = false;
  /// The UDP socket underneath, when our bind was the first on its port. The library owns it.
  int udp_descriptor_ = no_handle;

  /// Guards the two below. The reader holds it while it waits for bytes.
  std::mutex receive_mutex_;
  std::deque<char> rescued_;
  /// Whether the peer announced the end, once that has come.
  std::optional<bool> announced_end_;
  std::atomic<std::int64_t> last_heard_ms_;

  /// For the one who holds `receive_mutex_` and found the connection ended.
  bool was_end_announced();
};

}  // namespace gim
