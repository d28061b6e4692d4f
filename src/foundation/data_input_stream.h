#pragma once

#include <boost/endian/conversion.hpp>
#include <cstdint>

#include "foundation/input_stream.h"

namespace gim {

/// Typed reads, big-endian by default, over a source that it does not own. It remembers the first failure: from then
/// on every read fails until a seek succeeds, so a parser reads all its fields and asks `good` once at the end.
class data_input_stream : public input_stream {
 public:
  explicit data_input_stream(input_stream* source, bool big_endian = true) : source_(source), big_endian_(big_endian) {}

  bool good() const { return good_; }
  /// For a parser that finds the bytes malformed.
  void set_failed() { good_ = false; }

  bool read_fully(void* buffer, std::size_t n) override;
  std::size_t read(void* buffer, std::size_t n) override;
  /// 0 once the stream has failed.
  int read_byte() override;
  std::size_t available() const override { return good_ ? source_->available() : 0; }
  bool is_available(std::size_t n) const override { return good_ && source_->is_available(n); }
  bool skip(std::size_t n) override;
  std::size_t position() const override { return source_->position(); }
  bool seek(std::size_t position) override;
  std::size_t size() const override { return source_->size(); }

  /// The read that hits the end stores 0xFF.
  bool read_u8(std::uint8_t& value);
  /// A failed read leaves `value` alone.
  bool read_u16(std::uint16_t& value) { return read_integer(value); }
  bool read_u32(std::uint32_t& value) { return read_integer(value); }

 private:
  template <class T>
  bool read_integer(T& value) {
    T raw = 0;
    if (!read_block(&raw, sizeof raw)) return false;
    value = big_endian_ ? boost::endian::big_to_native(raw) : raw;
    return true;
  }

  input_stream* source_;
  bool big_endian_;
  bool good_ = true;
};

/// A `data_input_stream` over the caller's memory: the usual way to parse a packet.
class memory_data_input_stream final : public data_input_stream {
 public:
  memory_data_input_stream(const void* data, std::size_t size, bool big_endian = true)
      : data_input_stream(&memory_, big_endian), memory_(data, size) {}

 private:
  memory_input_stream memory_;
};

}  // namespace gim
