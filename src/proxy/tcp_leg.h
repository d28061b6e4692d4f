#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "asio/tcp_state.h"
#include "foundation/clock.h"
#include "foundation/run_clock.h"

// The end rules of a session's TCP connection, which both engines follow: when its end is delivered, when it is cut,
// when its peer is gone, and what its peer sees if the process dies.

/// Readies the descriptor of a TCP leg, from its accept or its connect, for what a session does to it.
///
/// Its close sends a reset until a session's orderly close turns that off: when this process dies, the system closes
/// the connection in its stead, and the peer must not take that for a finish.
///
/// The system looks for a peer that has gone without a word, as a host that lost power or a mapping that a NAT dropped
/// leaves it: a connection that has been idle for `keep_alive_idle` is probed every `keep_alive_interval`, and after
/// `keep_alive_probes` probes without an answer the next read or write fails with ETIMEDOUT, which cuts the session.
/// A live peer answers a probe from its system, however long its reader pauses. While bytes of ours wait
/// unacknowledged, no probe goes out: the system's own resends find a peer gone, after its retransmission limit.
void arm_tcp_leg(int descriptor);

/// Together, 2.5 minutes from the peer's last sign to the verdict (154 to 156 s measured over a dead link), so that
/// what a vanished peer holds is let go of within three. Several probes, since a lossy link may drop one or two.
inline constexpr std::chrono::seconds keep_alive_idle{60};
inline constexpr std::chrono::seconds keep_alive_interval{10};
inline constexpr int keep_alive_probes = 9;

/// Whether the connection has ended in both directions, or does within `wait`.
bool has_hung_up(int descriptor, std::chrono::milliseconds wait = {});

/// What has become of the bytes that a drain waits for.
enum class delivery {
  /// Some are still on their way, or the end of stream behind them.
  pending,
  /// The peer's system has acknowledged every byte and the end of stream.
  delivered,
  /// The connection broke first: reset, or its peer is gone.
  lost,
};

/// What became of what was sent on a connection whose end of stream went out (`gim::end_sending`), and of that end.
///
/// Measured on Linux 7.3 over loopback: SIOCOUTQ counts the end of stream as a byte once the shutdown has queued it
/// (148992 bytes unacknowledged before a shutdown, 148993 after it), shows 0 only once that too is acknowledged (the
/// state is then FIN_WAIT2, or CLOSE after the peer had ended first), and keeps its count when a reset follows, in
/// state CLOSE (148993 after a reset). A hang-up alone says nothing: a reset raises one too.
///
/// Closing before the delivery is not safe even though the system would go on sending: one more byte from the peer
/// makes it reset the connection and drop the rest.
delivery delivery_of_end(int descriptor);

/// Bytes sent that the peer has not acknowledged yet; 0 when the system cannot tell.
int unacknowledged_bytes(int descriptor);

/// Says when a connection that is to be cut has delivered what it could: once the peer has acknowledged everything,
/// or once what waits has not shrunk for `patience`, as with a peer that has stopped reading. The system keeps what the
/// peer's system has acknowledged when a reset follows, so that costs the peer nothing that reached the relay.
/// Its looks come often, every second at the least; a longer gap between two is a standstill of the process, which
/// says nothing of the peer, and is left out of the wait.
class delivery_watch {
 public:
  static constexpr std::chrono::seconds patience{10};
  static constexpr std::chrono::seconds longest_gap{2};

  bool is_over(std::int64_t waiting_bytes, std::int64_t now_ms = monotonic_now_ms());

 private:
  run_clock ran_{std::chrono::milliseconds(longest_gap).count()};
  std::optional<std::int64_t> least_waiting_;
  /// In run time.
  std::int64_t progress_ms_ = 0;
};
