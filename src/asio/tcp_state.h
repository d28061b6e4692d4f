#pragma once

// What the system shows of a TCP connection, for both the blocking and the asynchronous sockets.

namespace gim {

/// For a connection whose end of stream was read: whether the peer reset it, rather than just ended its sending, which
/// leaves it waiting for our end. Only one reader learns of a reset from its error, and a writer may well be the one.
/// A connection that both sides have ended in good order looks the same, but then there is nothing left to cut.
bool was_reset(int descriptor);

}  // namespace gim
