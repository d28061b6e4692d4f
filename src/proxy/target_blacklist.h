#pragma once

#include <cstdint>
#include <mutex>
#include <set>

/// IPv4 addresses of UDT peers that are not worth trying again. Entries are never removed.
/// Owned by the proxy, which outlives the sessions that point at it. Safe from any thread.
class target_blacklist {
 public:
  /// `address` is in host byte order.
  void add(std::uint32_t address) {
    const std::lock_guard lock(mutex_);
    addresses_.insert(address);
  }

  bool contains(std::uint32_t address) const {
    const std::lock_guard lock(mutex_);
    return addresses_.count(address) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::uint32_t> addresses_;
};
