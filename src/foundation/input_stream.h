#pragma once

#include <cstddef>
#include <cstdint>

namespace gim {

class input_stream;

class input_stream_listener {
 public:
  virtual ~input_stream_listener() = default;
  /// `status` is 0, or -1 with no data. `data` is valid during the call only; `offset` is always -1 (unknown).
  virtual void on_read(input_stream* stream, int status, const void* data, std::size_t size, std::int64_t offset) = 0;
};

/// A synchronous source of bytes that reports failure by its results. A local object of one parse.
class input_stream {
 public:
  input_stream() = default;
  input_stream(const input_stream&) = delete;
  input_stream& operator=(const input_stream&) = delete;
  virtual ~input_stream() = default;

  virtual bool read_fully(void* buffer, std::size_t n) { return read(buffer, n) == n; }
  virtual bool read_block(void* buffer, std::size_t n) { return read_fully(buffer, n); }
  /// `read` and `read_fully` into a buffer of the stream's own, which the listener sees before the call returns.
  virtual void read_notify(std::size_t n, input_stream_listener* listener);
  virtual void read_fully_notify(std::size_t n, input_stream_listener* listener);
  virtual std::size_t read(void* buffer, std::size_t n) = 0;
  /// 0 to 255, or -1 at the end.
  virtual int read_byte() = 0;
  virtual std::size_t available() const = 0;
  virtual bool is_available(std::size_t n) const { return available() >= n; }
  virtual bool skip(std::size_t n) = 0;
  virtual std::size_t position() const = 0;
  virtual bool seek(std::size_t position) = 0;
  virtual std::size_t size() const = 0;
};

/// Reads the caller's memory, which must outlive it. A read or a skip takes all that it asks for, or nothing.
class memory_input_stream final : public input_stream {
 public:
  memory_input_stream(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

  std::size_t read(void* buffer, std::size_t n) override;
  int read_byte() override { return position_ < size_ ? data_[position_++] : -1; }
  std::size_t available() const override { return size_ - position_; }
  bool skip(std::size_t n) override;
  std::size_t position() const override { return position_; }
  bool seek(std::size_t position) override;
  std::size_t size() const override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace gim
