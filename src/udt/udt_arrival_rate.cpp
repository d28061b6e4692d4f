#include "udt/udt_arrival_rate.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::int32_t unknown_rate = 1;
/// A gap this many times longer or shorter than the median is a pause or a hiccup, and says nothing about the path.
constexpr int outlier_factor = 8;

}  // namespace

void udt_arrival_rate::on_arrival(std::chrono::nanoseconds time) {
  if (last_arrival_) gaps_[gaps_seen_++ % window] = time - *last_arrival_;
  last_arrival_ = time;
}

std::int32_t udt_arrival_rate::packets_per_second() const {
  if (gaps_seen_ == 0) return unknown_rate;
  std::vector gaps(gaps_.begin(), gaps_.begin() + std::min(gaps_seen_, window));
  std::sort(gaps.begin(), gaps.end());
  const std::chrono::nanoseconds median = gaps[gaps.size() / 2];

  std::size_t kept = 0;
  std::chrono::nanoseconds total{};
  for (const std::chrono::nanoseconds gap : gaps) {
    if (gap > median * outlier_factor || gap * outlier_factor < median) continue;
    ++kept;
    total += gap;
  }
  if (kept <= window / 2 || total.count() == 0) return unknown_rate;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::chrono::seconds(kept) / total, 1, INT32_MAX));
}
