#pragma once

#include <memory>
#include <utility>

#include "asio/timer.h"

namespace gim {

/// A member that ties a timer to a call on its owner. Once the holder is gone, no expiry reaches the owner.
class timer_holder {
 public:
  timer_holder() = default;
  timer_holder(const timer_holder&) = delete;
  timer_holder& operator=(const timer_holder&) = delete;
  ~timer_holder() { detach(); }

  /// Holds `source`, in place of an earlier timer, and has each expiry run `call()`.
  template <class Call>
  void attach(timer* source, Call call) {
    ref_ptr<timer> next = source;
    detach();
    timer_ = std::move(next);
    callback_ = std::make_shared<callback_listener<Call>>(std::move(call));
    if (timer_) timer_->set_listener(callback_.get());
  }

  timer* get() const { return timer_.get(); }
  timer* operator->() const { return get(); }

 private:
  template <class Call>
  class callback_listener final : public timer_listener {
   public:
    explicit callback_listener(Call call) : call_(std::move(call)) {}

    void on_timer_elapsed(timer* /*source*/) override {
      Call call = call_;  // the call may destroy the owner, and this listener with it
      call();
    }

   private:
    Call call_;
  };

  void detach() {
    if (!timer_) return;
    timer_->reset_listener();
    timer_->stop();
    timer_.reset();
  }

  ref_ptr<timer> timer_;
  std::shared_ptr<timer_listener> callback_;
};

}  // namespace gim
