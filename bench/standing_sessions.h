#pragma once

#include "hop.h"

namespace bench {

struct session_plan {
  int few;
  int many;
  /// How many connects are timed with each number of sessions standing.
  int probes;
  std::chrono::milliseconds idle_time;
};

/// Memory and processor share are those of the instance that needs more.
struct session_figures {
  /// Median seconds from a client's connect to its grant.
  double connect_among_few;
  double connect_among_many;
  /// The growth of resident memory from few sessions to many, for each.
  double bytes_per_session;
  /// Of one core, while all are idle.
  double processor_share;
  /// How many carried a message both ways after idling.
  double served;
};

/// Opens idle sessions through a fresh hop, first a few and then many.
session_figures measure_standing_sessions(hop& relays, const session_plan& plan);

/// Lifts the soft limit on descriptors to the hard one, for this process and the relays that it starts.
void raise_descriptor_limit();

}  // namespace bench
