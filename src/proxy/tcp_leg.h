#pragma once

#include <chrono>

// What both engines do to the descriptor of a session's TCP connection.

/// A relay forwards what it has. Holding small blocks back would add a delayed ACK to every round trip.
void disable_nagle(int descriptor);

/// Whether the connection has ended in both directions, or does within `wait`.
bool has_hung_up(int descriptor, std::chrono::milliseconds wait = {});

/// Ends the sending side, and says whether closing now would lose nothing. Closing earlier is not safe even though
/// the system would go on sending: one more byte from the peer makes it reset the connection and drop the rest.
bool finish_sending(int descriptor, std::chrono::milliseconds wait = {});

/// For a connection whose end of stream was read: whether the peer reset it, rather than just ended its sending, which
/// leaves it waiting for our end. Only one reader learns of a reset from its error, and a writer may well be the one.
/// A connection that both sides have ended in good order looks the same, but then there is nothing left to cut.
bool was_reset(int descriptor);

/// Makes the close of the connection send a reset, and drop what the peer has not taken yet: its peer must not take
/// a connection that we cut for one that has ended.
void abort_on_close(int descriptor);
