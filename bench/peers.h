#pragma once

#include "hop.h"
#include "workload.h"

// Each runs a workload once, over a connection between fresh processes, and returns its figure.

namespace bench {

double measure_bare_library(const wire& conditions, workload kind, std::chrono::milliseconds length);
double measure_relays(hop& relays, workload kind, std::chrono::milliseconds length);

}  // namespace bench
