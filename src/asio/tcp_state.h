#pragma once

// What the blocking and the asynchronous sockets, and the sessions over them, ask of the system about a TCP connection.

namespace gim {

/// Writes each buffer at once, rather than hold a small one back until the last is acknowledged: data that goes out
/// in two writes would otherwise wait for the peer's delayed acknowledgement.
void disable_nagle(int descriptor);

/// For a connection whose end of stream was read: whether the peer reset it, rather than just ended its sending, which
/// leaves it waiting for our end. Only one reader learns of a reset from its error, and a writer may well be the one.
/// A connection that both sides have ended in good order looks the same, but then there is nothing left to cut.
bool was_reset(int descriptor);

}  // namespace gim
