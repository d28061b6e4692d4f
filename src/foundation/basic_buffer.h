#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace gim {

/// A block of plain elements that grows to exactly the size asked for and never initialises them, which is what a
/// receive buffer wants. Used by one thread at a time; shared through `std::shared_ptr`, not copied.
template <class T, class Allocator = std::allocator<T>>
class basic_buffer {
  static_assert(std::is_trivial_v<T>);

 public:
  basic_buffer() = default;
  explicit basic_buffer(std::size_t size) { resize(size); }
  /// A copy of the given elements.
  basic_buffer(const void* data, std::size_t size) : basic_buffer(size) {
    std::copy_n(static_cast<const T*>(data), size, data_);
  }
  basic_buffer(const basic_buffer&) = delete;
  basic_buffer& operator=(const basic_buffer&) = delete;
  ~basic_buffer() { release_storage(); }

  /// Null while nothing is allocated.
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    T* grown = Allocator().allocate(capacity);
    if (data_) {
      std::copy_n(data_, size_, grown);
      Allocator().deallocate(data_, capacity_);
    }
    data_ = grown;
    capacity_ = capacity;
  }

  /// Keeps the contents, and the storage when it shrinks.
  void resize(std::size_t size) {
    reserve(size);
    size_ = size;
  }

  void release_storage() {
    if (data_) Allocator().deallocate(data_, capacity_);
    data_ = nullptr;
    capacity_ = size_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

using byte_buffer = basic_buffer<unsigned char>;

}  // namespace gim
