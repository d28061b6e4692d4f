#pragma once

#include "foundation/object.h"

namespace gim {

/// For a counted object whose listener may release it from inside an event. A hold keeps the object alive to the end
/// of the event, and `is_released` tells it that nobody is left to hear more. Used on one thread.
template <class Derived>
class self_holding {
 protected:
  class hold {
   public:
    explicit hold(self_holding* held) : held_(held), reference_(static_cast<Derived*>(held)) { ++held_->holds_; }
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
    ~hold() { --held_->holds_; }

   private:
    self_holding* held_;
    ref_ptr<Derived> reference_;
  };

  /// Whether only its own holds keep the object alive.
  bool is_released() const { return static_cast<const Derived*>(this)->ref_count() == holds_; }

 private:
  int holds_ = 0;
};

}  // namespace gim
