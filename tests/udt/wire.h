#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Packets as bare big-endian words, so that no test relies on the engine's own encoding.
namespace wire {

using words = std::vector<std::uint32_t>;

inline constexpr std::uint32_t handshake = 0x8000'0000;
inline constexpr std::uint32_t keep_alive = 0x8001'0000;
inline constexpr std::uint32_t ack = 0x8002'0000;
inline constexpr std::uint32_t nak = 0x8003'0000;
inline constexpr std::uint32_t shutdown = 0x8005'0000;
inline constexpr std::uint32_t ack2 = 0x8006'0000;

inline constexpr std::uint32_t minus_1 = 0xFFFF'FFFF;
inline constexpr std::uint32_t minus_2 = 0xFFFF'FFFE;

/// Where things are, counted in words from the start of the packet.
enum field {
  kind = 0,
  ack_number = 1,
  ack_sequence = 4,
  first_sequence = 6,
  segment_size = 7,
  receive_rate = 8,
  request_type,
  socket_id,
  cookie
};

inline std::string encode(const words& values) {
  std::string bytes;
  for (const std::uint32_t value : values) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  }
  return bytes;
}

inline words decode(const std::string& bytes) {
  words values((bytes.size() + 3) / 4);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    values[i / 4] = values[i / 4] << 8 | static_cast<std::uint8_t>(bytes[i]);
  return values;
}

}  // namespace wire
