/*
 * Makes reproducible test data and tells where a received copy departs from it.
 */
#include "support/payload.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace support {

std::string payload(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = random();
    // The last word is cut to what is left: with size 10, 8 bytes and then 2.
    std::memcpy(&bytes[at], &word, std::min(sizeof word, size - at));
  }
  return bytes;
}

std::string difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  // Given both ends, mismatch stops at the shorter string's end.
  const auto first = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
  return std::to_string(actual.size()) + " bytes for " + std::to_string(expected.size()) + ", equal up to " +
         std::to_string(first - actual.begin());
}

}  // namespace support
