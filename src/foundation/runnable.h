#pragma once

#include <utility>

#include "foundation/object.h"

namespace gim {

/// A task for an event loop: made on any thread, run on the loop's.
class runnable : public object {
 public:
  virtual void run() = 0;
};

/// A call as a task. What the call has captured lives until the task is released.
template <class Call>
class runnable_callback final : public object_impl<runnable> {
 public:
  explicit runnable_callback(Call call) : call_(std::move(call)) {}
  void run() override { call_(); }

 private:
  Call call_;
};

/// A new task with a count of 0, ready for `task_service::post`.
template <class Call>
runnable* make_runnable(Call call) {
  return new runnable_callback<Call>(std::move(call));
}

}  // namespace gim
