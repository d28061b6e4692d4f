/*
 * Computes a cookie from the requester's address and port and the number of the current time step,
 * so nothing is stored per requester. Checking computes it again, and so needs the same clock as
 * giving.
 */
#include "udt/udt_cookie_maker.h"

#include <array>
#include <cstring>

#include "foundation/unpredictable_numbers.h"

udt_cookie_maker::udt_cookie_maker() : secret_(gim::draw_siphash_key()) {}

std::int32_t udt_cookie_maker::cookie_for(const gim::inet_socket_address& requester,
                                          std::chrono::nanoseconds now) const {
  return cookie_in_step(requester, now / step);
}

bool udt_cookie_maker::gave(std::int32_t cookie, const gim::inet_socket_address& requester,
                            std::chrono::nanoseconds now) const {
  const std::int64_t current = now / step;
  // A cookie given at 119 s belongs to step 1. It still passes at 179 s, in step 2, but no longer
  // at 180 s, when step 3 begins.
  return cookie == cookie_in_step(requester, current) || cookie == cookie_in_step(requester, current - 1);
}

std::int32_t udt_cookie_maker::cookie_in_step(const gim::inet_socket_address& requester,
                                              std::int64_t step_number) const {
  const std::uint32_t ip = requester.network_ip();
  const std::uint16_t port = requester.port();
  // Packed by hand into 14 bytes, because a struct's padding could differ between two equal
  // requests.
  std::array<std::uint8_t, sizeof ip + sizeof port + sizeof step_number> message{};
  std::memcpy(message.data(), &ip, sizeof ip);
  std::memcpy(message.data() + sizeof ip, &port, sizeof port);
  std::memcpy(message.data() + sizeof ip + sizeof port, &step_number, sizeof step_number);
  const auto hash = static_cast<std::uint32_t>(gim::siphash_2_4(secret_, message.data(), message.size()));
  return static_cast<std::int32_t>(hash);
}
