/*
 * Fills the key from four 32-bit draws of `std::random_device`, two to each 64-bit word, and makes
 * each number from the low 32 bits of the counter's keyed hash.
 */
#include "foundation/unpredictable_numbers.h"

#include <random>

namespace gim {

siphash_key draw_siphash_key() {
  std::random_device source;
  static_assert(sizeof(source()) == sizeof(std::uint32_t));
  const auto draw_word = [&source] {
    const std::uint64_t high = source();
    return high << 32 | source();
  };
  return {draw_word(), draw_word()};
}

unpredictable_numbers::result_type unpredictable_numbers::operator()() {
  const std::uint64_t message = counter_++;
  return static_cast<result_type>(siphash_2_4(key_, &message, sizeof message));
}

}  // namespace gim
