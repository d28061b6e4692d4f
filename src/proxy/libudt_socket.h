#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "foundation/clock.h"
#include "proxy/libudt_end_judge.h"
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
  explicit libudt_socket(int handle = no_handle);
  ~libudt_socket() override;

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
  /// How long the last connect took, leaving out a standstill of the process, and whether there was one: then the
  /// connect may have failed for that alone, since the library's own limit runs on regardless.
  std::int64_t connect_run_ms() const { return connect_run_ms_; }
  bool stood_still_while_connecting() const { return stood_still_while_connecting_; }
  int send(const void* data, int size) override;
  /// 0 at an end that the peer announced; -1 with ECONNRESET when the library gave up on a silent peer, which
  /// `libudt_end_judge` tells apart; -1 after our own close.
  int receive(void* buffer, int size) override;
  int accept(socket_address& peer) override;
  bool bind(const socket_address& local) override;
  bool is_connected() const override;
  bool drain() override;
  /// UDT has only one kind of end, and what waits to be delivered would only postpone it.
  void abort_when_delivered() override { close(); }
  void await_reader(const socket& destination) override;

  /// Call about once a second, from any thread; it never blocks. Notes what the library shows of the peer, for the
  /// verdict on the end. And since the library discards the bytes that were not read yet soon after a connection
  /// has ended, this takes them out of its reach, for `receive` to hand out. Gives the connection up, as a cut, when
  /// the peer has shown nothing of itself since a standstill of ours that it may not have outlasted: that closes the
  /// socket, which ends every wait on it.
  void watch_peer();
  /// For a server that is about to close, after everything else on its port: drops whatever arrives from now on.
  /// The library would go on accepting connections for seconds, which nobody serves and which crash its clean-up.
  /// Returns the library's descriptor that was silenced, or -1.
  int silence_port();
  /// All zero when the connection is gone.
  loss_sample sample_loss();

 private:
  /// While a connect is under way, only that call may hand the handle back to the library.
  std::mutex close_mutex_;
  bool connecting_ = false;
  std::int64_t connect_run_ms_ = 0;
  bool stood_still_while_connecting_ = false;
  /// The UDP socket underneath, when our bind was the first on its port. The library owns it.
  int udp_descriptor_ = no_handle;

  void rescue_unread();

  /// Guards `rescued_`. The reader holds it while it waits for bytes.
  std::mutex receive_mutex_;
  std::deque<char> rescued_;
  /// For `await_reader`, which must not wait for the lock that a reader may hold for ever: the size of `rescued_`,
  /// and whether bytes are on their way into it, out of the library's count and not yet in that size.
  std::atomic<std::int64_t> rescued_size_{0};
  std::atomic<bool> rescuing_{false};

  /// From the moment a connection stands: an epoll of the library's that watches only this socket, since a shared
  /// one keeps the marks of sockets that are gone; and the judge that it informs.
  void watch_connection();
  libudt_end_judge::mark read_mark(int handle) const;
  /// For the reader, at the end.
  bool is_announced_end(int handle);
  std::uint64_t looks_so_far();
  void note_taken(int bytes, std::uint64_t looks_before);
  std::mutex judge_mutex_;
  std::optional<libudt_end_judge> judge_;
  int epoll_ = no_handle;
  /// Whether the epoll watches the socket, so that its mark can be read.
  bool watching_ = false;
};

}  // namespace gim
