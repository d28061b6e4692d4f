#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

namespace support {

/// Stops the listen calls of one thread, and of the threads that it goes on to make, on their way into the kernel,
/// so that a test can act at the moment that a socket of theirs begins to listen, with nothing of theirs in between.
/// The kernel's filter stays with those threads as long as they live; once this is gone, a listen of theirs fails.
class held_listens {
 public:
  /// Whether this kernel passes a thread's system calls to another one of the process.
  static bool are_possible();

  held_listens() = default;
  held_listens(const held_listens&) = delete;
  held_listens& operator=(const held_listens&) = delete;
  ~held_listens();

  /// On the thread to hold, once. Throws when the kernel refuses.
  void hold_this_thread();
  /// Waits up to `limit` for a held listen; makes that socket listen, calls `meanwhile` with its port while the caller
  /// still waits, and then lets the caller go on as if its own listen had just returned. False when none came.
  bool serve_one(const std::function<void(std::uint16_t port)>& meanwhile, std::chrono::milliseconds limit);

 private:
  std::promise<int> notices_promised_;
  std::shared_future<int> notices_ = notices_promised_.get_future().share();
};

}  // namespace support
