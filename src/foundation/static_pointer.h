#pragma once

#include <mutex>
#include <utility>

#include "foundation/exit_action.h"
#include "foundation/object.h"

namespace gim {

/// A process-wide counted pointer, safe from any thread.
///
/// It has no destructor, because a host may call into the library from its own exit handlers, after our statics
/// are gone. `release_static_pointer` empties it at exit, and late callers find it null.
template <class T>
class static_pointer {
 public:
  ref_ptr<T> load() const {
    const std::lock_guard lock(mutex_);
    return held_;
  }

  void store(ref_ptr<T> next) {
    ref_ptr<T> previous;  // released outside the lock: its destructor may well look at this pointer
    const std::lock_guard lock(mutex_);
    previous.reset(std::exchange(held_, next.detach()), /*add_ref=*/false);
  }

 private:
  mutable std::mutex mutex_;
  T* held_ = nullptr;
};

/// Keep the result in a static beside `pointer`: it empties the pointer when the process exits.
template <class T>
auto release_static_pointer(static_pointer<T>& pointer) {
  return exit_action([&pointer] { pointer.store(nullptr); });
}

}  // namespace gim
