#pragma once

#include "foundation/object.h"

namespace gim {

/// A counted cursor. It holds no reference to its collection, and a change to the collection invalidates it.
template <class T>
class iterator : public object {
 public:
  /// Whether `current` has an element to give.
  virtual bool has_next() const = 0;
  /// Null at the end.
  virtual T* current() = 0;
  virtual void next() = 0;
};

}  // namespace gim
