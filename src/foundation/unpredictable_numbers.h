#pragma once

#include <cstdint>
#include <limits>

#include "foundation/siphash.h"

namespace gim {

/// A key from the system's random source. Throws when there is none.
siphash_key draw_siphash_key();

/// Numbers that no one can foretell without the key, however many of the earlier ones he has seen: the keyed hash of a
/// counter. For what a stranger must not guess, such as the ids and first sequence numbers of connections; and unlike
/// the process's `rand`, which is the host's to seed and draw from, it is its owner's alone. A plain value, for one
/// thread at a time.
class unpredictable_numbers {
 public:
  using result_type = std::uint32_t;

  /// Keyed from the system's random source. Throws when there is none.
  unpredictable_numbers() : unpredictable_numbers(draw_siphash_key()) {}
  /// The same key gives the same numbers, which is for tests that must repeat.
  explicit unpredictable_numbers(const siphash_key& key) : key_(key) {}

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()();

 private:
  siphash_key key_;
  std::uint64_t counter_ = 0;
};

}  // namespace gim
