#pragma once

#include "hop.h"

namespace bench {

/// Downloads that all start at once through one hop.
struct crowd_plan {
  int downloads;
  std::size_t bytes;
};

struct crowd_figures {
  /// Bytes of the downloads that arrived whole, per second from the first request to the last end.
  double rate;
  int whole;
};

/// Each client asks for `bytes` and checks every one of them; one that is granted nothing, or gets less or other bytes,
/// does not count. Nothing waits longer than the tests' patience.
crowd_figures measure_crowd(hop& relays, const crowd_plan& plan);

}  // namespace bench
