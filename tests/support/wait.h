#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace support {

/// How long to wait for something that must happen. Generous, since only a failing test spends it.
inline constexpr std::chrono::seconds patience{30};

/// Polls for a state that no event announces. False when it did not come about in time.
template <class Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::milliseconds limit = patience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// Carries events from the thread that raises them to the test that waits for them.
template <class Event>
class event_queue {
 public:
  void push(Event event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    arrived_.notify_all();
  }

  /// The oldest event. Throws when none comes.
  Event pop(std::chrono::milliseconds limit = patience) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return !events_.empty(); })) throw std::runtime_error("no event came");
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  bool empty() const {
    const std::lock_guard lock(mutex_);
    return events_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> events_;
};

}  // namespace support
