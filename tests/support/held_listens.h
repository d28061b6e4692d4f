#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

namespace support {

/// Runs a call on a thread of its own and stops the listen calls of that thread, and of the threads that it goes on to
/// make, on their way into the kernel, so that a test can act at the moment that a socket of theirs begins to listen,
/// with nothing of theirs in between. The kernel's filter stays with those threads as long as they live; once this is
/// gone, a listen of theirs fails.
class held_listens {
 public:
  /// Whether this kernel passes a thread's system calls to another one of the process.
  static bool are_possible();

  /// Starts `call` on its thread, once the kernel holds that thread's listens; `call` fails when the kernel refuses.
  explicit held_listens(std::function<int()> call);
  held_listens(const held_listens&) = delete;
  held_listens& operator=(const held_listens&) = delete;
  /// Lets a listen that is held, and every later one, fail at once, and then waits for the call to end: a test that
  /// gives up before it served the listen fails instead of waiting for ever.
  ~held_listens();

  /// Waits up to `limit` for a held listen; makes that socket listen, calls `meanwhile` with its port while the caller
  /// still waits, and then lets the caller go on as if its own listen had just returned. False when none came.
  bool serve_one(const std::function<void(std::uint16_t port)>& meanwhile, std::chrono::milliseconds limit);
  /// Whether the call has ended.
  bool has_returned() const;
  /// What the call returned, or throws what it threw. Once, after it has ended.
  int result();

 private:
  void hold_this_thread();

  std::promise<int> notices_promised_;
  std::shared_future<int> notices_ = notices_promised_.get_future().share();
  std::future<int> call_;
};

}  // namespace support
