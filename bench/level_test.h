#pragma once

#include <vector>

#include "results_table.h"

namespace bench {

/// What a level test that says no costs through a logger fetched before a second logging start, against its cost
/// before that start, for a logger that an object holds and for the one of the exported functions. In this process:
/// the relays' own processes could not be timed at this grain.
std::vector<result> measure_level_tests(int rounds);

}  // namespace bench
