#include "foundation/clock.h"

#include <ctime>

#include "foundation/text.h"

namespace {

constexpr long ns_per_ms = 1'000'000;

timespec read_clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

}  // namespace

std::int64_t monotonic_now_ms() { return monotonic_now().count() / ns_per_ms; }

std::chrono::nanoseconds monotonic_now() {
  const timespec now = read_clock(CLOCK_MONOTONIC_RAW);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::int64_t boot_time_now_ms() {
  const timespec now = read_clock(CLOCK_BOOTTIME);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / ns_per_ms;
}

std::string gim::local_time_text() {
  const timespec now = read_clock(CLOCK_REALTIME);
  std::tm local{};
  if (!localtime_r(&now.tv_sec, &local)) local = {};
  return format_text("%04u-%02u-%02u %02u:%02u:%02u.%03u", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(now.tv_nsec / ns_per_ms));
}
