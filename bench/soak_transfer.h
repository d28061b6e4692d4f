#pragma once

#include <functional>

#include "dice.h"

// One client's visit to the relay at `relay_port`, in a random direction and of a random size. Each returns how many
// bytes it checked, and throws when one was wrong, when any is missing that was due, or when an end is left waiting.

namespace soak {

/// Longer than either engine waits for a peer that has vanished.
inline constexpr std::chrono::seconds longest_silence{75};

/// The sender closes straight after its last byte, while a few bytes have gone the other way. All must arrive.
std::size_t finished_transfer(std::uint16_t relay_port, dice& luck);

/// One of the two ends resets its connection on the way. What arrived must be a prefix.
std::size_t aborted_transfer(std::uint16_t relay_port, dice& luck);

/// `stop_relays` is called on the way. What arrived must be a prefix.
std::size_t interrupted_transfer(std::uint16_t relay_port, dice& luck, const std::function<void()>& stop_relays);

}  // namespace soak
