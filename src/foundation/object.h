#pragma once

#include <atomic>
#include <boost/smart_ptr/intrusive_ptr.hpp>

namespace gim {

/// Root of the reference-counted interfaces. An object is born with a count of 0, so whoever receives a new one
/// as a plain pointer puts it into a `ref_ptr`. The count may be used from any thread; the release that brings it
/// to 0 destroys the object on that thread.
class object {
 public:
  /// Returns the count as read just after the increment.
  virtual int add_ref() = 0;
  /// Returns the count that this decrement left.
  virtual int release() = 0;
  virtual int ref_count() const = 0;

 protected:
  ~object() = default;
};

inline void intrusive_ptr_add_ref(object* counted) { counted->add_ref(); }
inline void intrusive_ptr_release(object* counted) { counted->release(); }

/// An owning reference. A plain pointer to a counted object is borrowed.
template <class T>
using ref_ptr = boost::intrusive_ptr<T>;

/// Supplies the count and the virtual destructor for an interface derived from `object`.
template <class Interface>
class object_impl : public Interface {
 public:
  object_impl() = default;
  object_impl(const object_impl&) = delete;
  object_impl& operator=(const object_impl&) = delete;

  int add_ref() final {
    ++count_;
    return count_;
  }

  int release() final {
    const int remaining = --count_;
    if (remaining == 0) delete this;
    return remaining;
  }

  int ref_count() const final { return count_; }

  virtual ~object_impl() = default;  // NOLINT(modernize-use-override): only some interfaces have one to override

 private:
  std::atomic<int> count_{0};
};

/// Lets a counted object keep itself alive across a listener call or a pending operation.
template <class Derived>
class intrusive_shared_from_this {
 protected:
  ref_ptr<Derived> shared_from_this() { return static_cast<Derived*>(this); }
};

}  // namespace gim
