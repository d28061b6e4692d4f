#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "asio/tcp_state.h"
#include "foundation/clock.h"
#include "foundation/run_clock.h"

// What both engines do to the descriptor of a session's TCP connection.

/// Whether the connection has ended in both directions, or does within `wait`.
bool has_hung_up(int descriptor, std::chrono::milliseconds wait = {});

/// Ends the sending side, and says whether closing now would lose nothing. Closing earlier is not safe even though
/// the system would go on sending: one more byte from the peer makes it reset the connection and drop the rest.
bool finish_sending(int descriptor, std::chrono::milliseconds wait = {});

/// Bytes sent that the peer has not acknowledged yet; 0 when the system cannot tell.
int unacknowledged_bytes(int descriptor);

/// Makes the close of the connection send a reset, and drop what the peer has not taken yet: its peer must not take
/// a connection that we cut for one that has ended.
void abort_on_close(int descriptor);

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
