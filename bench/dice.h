#pragma once

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "support/payload.h"

namespace soak {

/// The random choices of one thread.
class dice {
 public:
  explicit dice(std::uint64_t seed) : random_(seed) {}

  std::size_t up_to(std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random_); }
  bool one_in(std::size_t cases) { return up_to(cases - 1) == 0; }
  /// Up to 2^`bits`, with every order of magnitude as likely as any other.
  std::size_t size(std::size_t bits) { return up_to(std::size_t{1} << up_to(bits)); }
  std::string bytes(std::size_t count) { return support::payload(count, random_()); }
  void pause(std::chrono::milliseconds longest) {
    std::this_thread::sleep_for(std::chrono::microseconds(up_to(std::chrono::microseconds(longest).count())));
  }

 private:
  std::mt19937_64 random_;
};

}  // namespace soak
