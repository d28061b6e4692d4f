#pragma once

// What the blocking and the asynchronous sockets, and the sessions over them, ask of the system about a TCP connection.

namespace gim {

/// Writes each buffer at once, rather than hold a small one back until the last is acknowledged: data that goes out
/// in two writes would otherwise wait for the peer's delayed acknowledgement.
void disable_nagle(int descriptor);

/// For a connection whose end of stream was read: whether the peer reset it, rather than just ended its sending, which
/// leaves it waiting for our end. Only one reader learns of a reset from its error, and a writer may well be the one.
///
/// Once `sending_ended`, the system shows a connection that both sides have ended in good order as closed too, and
/// only what waits unacknowledged tells them apart: the end of stream counts as a byte of it, and a reset leaves it
/// waiting. No writer can take the news of a later reset then, so the reader's own error tells of that.
bool was_reset(int descriptor, bool sending_ended = false);

/// Whether an end of stream would still go out: not on a connection that the peer has reset, or that broke. The system
/// queues none then, and what it shows afterwards of one whose every byte was acknowledged before the reset is what it
/// shows after an orderly end of both sides.
bool is_standing(int descriptor);

/// Ends the sending side behind what waits, and says whether the end went out (`is_standing`).
bool end_sending(int descriptor);

/// Makes every close of the connection, the system's own when the process dies among them, send a reset and drop
/// what the peer has not taken yet; or, with `on` false, end the stream in good order behind what waits.
void set_reset_on_close(int descriptor, bool on);

/// Whether a close would send a reset. A shutdown must not come first then: it sends an end of stream ahead of it.
bool resets_on_close(int descriptor);

}  // namespace gim
