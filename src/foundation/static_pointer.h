#pragma once

#include <mutex>
#include <utility>

#include "foundation/object.h"

namespace gim {

/// A process-wide counted pointer, safe from any thread.
///
/// It has no destructor, because a host may call into the library from its own exit handlers, after our statics
/// are gone. A `release_static_pointer` beside it empties it at exit, and late callers find it null.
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

/// Empties a `static_pointer` when destroyed.
template <class T>
class release_static_pointer {
 public:
  explicit release_static_pointer(static_pointer<T>& pointer) : pointer_(pointer) {}
  release_static_pointer(const release_static_pointer&) = delete;
  release_static_pointer& operator=(const release_static_pointer&) = delete;
  ~release_static_pointer() { pointer_.store(nullptr); }

 private:
  static_pointer<T>& pointer_;
};

}  // namespace gim
