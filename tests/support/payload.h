#pragma once

#include <cstdint>
#include <string>

namespace support {

/// Bytes without a pattern, the same for the same seed, in which any loss, repetition or swap shows.
std::string payload(std::size_t size, std::uint64_t seed = 1);

/// Empty when the two are equal; otherwise a short account of how they differ, in place of megabytes of both.
std::string difference(const std::string& actual, const std::string& expected);

}  // namespace support
