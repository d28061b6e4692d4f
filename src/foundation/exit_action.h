#pragma once

#include <unistd.h>

#include <utility>

namespace gim {

/// As a function-local static, runs a call when the process exits; several run in the reverse order of their making.
///
/// A forked child skips it. The child has none of our threads, so stopping them would hang, and the sockets and files
/// that it would shut down are its parent's.
template <class Call>
class exit_action {
 public:
  explicit exit_action(Call call) : call_(std::move(call)) {}
  exit_action(const exit_action&) = delete;
  exit_action& operator=(const exit_action&) = delete;
  ~exit_action() {
    if (getpid() == owner_) call_();
  }

 private:
  Call call_;
  pid_t owner_ = getpid();
};

}  // namespace gim
