#pragma once

#include "hop.h"

namespace bench {

/// Downloads that all start at once through one hop.
struct crowd_plan {
  int downloads;
  std::size_t bytes;
};

/// How the downloads ended. Each client asks for `bytes` and checks every one of them.
struct crowd_figures {
  /// Bytes of the downloads that arrived whole, per second from the first request to the last end.
  double rate;
  /// Every byte, then an orderly end.
  int whole;
  /// No grant, or a reset: what an overloaded relay may answer.
  int refused_or_reset;
  /// Nothing came for longer than the tests' patience, which nothing waits beyond.
  int stalled;
  /// An orderly end before the last byte, or bytes that were not sent: a failure passed off as success.
  int cut_or_altered;
};

crowd_figures measure_crowd(hop& relays, const crowd_plan& plan);

}  // namespace bench
