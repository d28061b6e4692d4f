#pragma once

#include <chrono>

namespace bench {

/// Answers a second that the HTTP toolkit's server gives its own client on one kept connection, each a head and a
/// small body in two writes, over `length`. The server closes after its hundredth answer on a connection, and the
/// client connects again. In this process, on loopback. Throws when a connection was not kept for that long.
double measure_answers_on_kept_connection(std::chrono::milliseconds length);

}  // namespace bench
