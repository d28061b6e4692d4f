#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/siphash.h"
#include "foundation/socket_address.h"

/// Makes and checks the cookies of the handshake. A cookie shows that a requester receives at the address that its
/// datagrams name: it is a keyed hash of that address and of the time step, under a secret that is drawn from the
/// system's random source when the maker is made, so no one else can compute it. Owned by one acceptor, and used on
/// its thread.
class udt_cookie_maker {
 public:
  /// How long one cookie is given out. It is taken back in its own step and in the next.
  static constexpr std::chrono::seconds step{60};

  /// Throws when the system has no random source.
  udt_cookie_maker();

  std::int32_t cookie_for(const gim::inet_socket_address& requester, std::chrono::nanoseconds now) const;
  /// Whether `cookie` is the one that `requester` was given in this step or in the one before.
  bool gave(std::int32_t cookie, const gim::inet_socket_address& requester, std::chrono::nanoseconds now) const;

 private:
  std::int32_t cookie_in_step(const gim::inet_socket_address& requester, std::int64_t step_number) const;

  const gim::siphash_key secret_;
};
