#pragma once

#include "hop.h"

namespace bench {

struct abort_plan {
  /// Uploads that keep the far end's buffers full meanwhile.
  int uploads;
  int aborts;
};

/// Aborts downloads through `relays` one after the other, while uploads run, and returns for each how many seconds
/// its far session outlived the client: until the service's connection ended.
std::vector<double> measure_far_session_outliving_its_client(hop& relays, const abort_plan& plan);

}  // namespace bench
