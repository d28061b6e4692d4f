#pragma once

#include <boost/endian/conversion.hpp>
#include <cstdint>

#include "foundation/output_stream.h"

namespace gim {

/// Typed writes, big-endian by default, to a target that it does not own.
class data_output_stream {
 public:
  explicit data_output_stream(output_stream* target) : target_(target) {}

  void write_u8(std::uint8_t value) { target_->write_char(static_cast<char>(value)); }
  void write_u16(std::uint16_t value) { write_integer(value); }
  void write_u32(std::uint32_t value) { write_integer(value); }
  void write_block(const void* data, int size) { target_->write(data, size); }
  void init_byte_order(bool big_endian) { big_endian_ = big_endian; }

 private:
  template <class T>
  void write_integer(T value) {
    if (big_endian_) boost::endian::native_to_big_inplace(value);
    target_->write(&value, sizeof value);
  }

  output_stream* target_;
  bool big_endian_ = true;
};

}  // namespace gim
