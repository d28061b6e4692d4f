#pragma once

#include <cstdint>
#include <iosfwd>

#include "foundation/object.h"

namespace gim {

/// A sink of bytes. Counted, but both implementations are meant as local objects of one serialisation.
class output_stream : public object {
 public:
  virtual void write(const void* data, int size) = 0;
  virtual void write_char(char ch) = 0;
  /// Without the terminating NUL.
  virtual void write_string(const char* text) = 0;
  virtual void write_block(const void* data, int size) = 0;
  virtual void write_byte(unsigned char byte) = 0;
  /// The number of bytes written.
  virtual std::int64_t position() const = 0;
};

/// Writes into the caller's memory. A write that does not fit writes nothing and throws `std::overflow_error`.
class memory_output_stream final : public object_impl<output_stream> {
 public:
  memory_output_stream(void* data, int capacity) : data_(static_cast<char*>(data)), capacity_(capacity) {}

  void write(const void* data, int size) override { append(data, size); }
  void write_char(char ch) override { append(&ch, 1); }
  void write_string(const char* text) override;
  void write_block(const void* data, int size) override { append(data, size); }
  void write_byte(unsigned char byte) override { append(&byte, 1); }
  std::int64_t position() const override { return position_; }

 private:
  void append(const void* data, std::int64_t size);

  char* data_;
  int capacity_;
  int position_ = 0;
};

/// Writes to a standard stream that it does not own. Failures stay in that stream's state.
class ostream_stream final : public object_impl<output_stream> {
 public:
  explicit ostream_stream(std::ostream* target);

  void write(const void* data, int size) override;
  void write_char(char ch) override;
  void write_string(const char* text) override;
  void write_block(const void* data, int size) override { write(data, size); }
  void write_byte(unsigned char byte) override;
  std::int64_t position() const override;

 private:
  std::ostream* target_;
  std::int64_t start_;
};

}  // namespace gim
