#pragma once

#include <cstdint>
#include <string>

#include "foundation/socket_address.h"

/// What a session tells the local monitor. The fields are named after the datagram's keys; see docs/statistics.md.
struct session_statistics {
  /// One line of key=value fields, stamped with the time of the call, for the connection from `src` to `dst`.
  std::string to_datagram(const gim::inet_socket_address& src, const gim::inet_socket_address& dst) const;

  std::int32_t nstat = 1;
  std::int32_t stat = 0;
  std::int32_t prot = 2;
  std::int64_t utime = 0;
  std::int32_t speed = 0;
  std::int64_t sz = 0;
  std::int32_t drop_r = 0;
  std::int32_t drop_avgr = 0;
  std::int64_t drop_n = 0;
};
