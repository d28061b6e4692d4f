#pragma once

#include <cstdint>

/// Arithmetic on data sequence numbers, which have 31 bits, may start anywhere and wrap around.
namespace udt_sequence {

inline constexpr std::uint32_t mask = 0x7FFF'FFFF;

constexpr std::int32_t wrap(std::uint32_t number) { return static_cast<std::int32_t>(number & mask); }

constexpr std::int32_t next(std::int32_t number) { return wrap(static_cast<std::uint32_t>(number) + 1); }

/// The number of steps forward that lead from `from` to `to`.
constexpr std::uint32_t distance(std::int32_t from, std::int32_t to) {
  return (static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from)) & mask;
}

/// Whether the shorter way from `a` to `b` leads forward.
constexpr bool precedes(std::int32_t a, std::int32_t b) { return distance(a, b) < distance(b, a); }

}  // namespace udt_sequence
