#pragma once

#include <cstddef>

#include "foundation/basic_buffer.h"
#include "foundation/object.h"

namespace gim {

/// A counted, read-only view of a block of bytes.
class buffer_holder : public object {
 public:
  virtual const unsigned char* data() = 0;
  virtual const unsigned char* data_const() const = 0;
  virtual std::size_t size() const = 0;
};

/// Owns a copy of the bytes that it was built from.
class simple_buffer_holder final : public object_impl<buffer_holder> {
 public:
  simple_buffer_holder(const void* data, std::size_t size) : buffer_(data, size) {}

  const unsigned char* data() override { return buffer_.data(); }
  const unsigned char* data_const() const override { return buffer_.data(); }
  std::size_t size() const override { return buffer_.size(); }

 private:
  byte_buffer buffer_;
};

}  // namespace gim
