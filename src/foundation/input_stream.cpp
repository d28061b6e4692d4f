#include "foundation/input_stream.h"

#include <cstring>

#include "foundation/basic_buffer.h"

namespace gim {
namespace {

constexpr int status_ok = 0;
constexpr int status_failed = -1;
constexpr std::int64_t unknown_offset = -1;

// Asking for one byte too many has the same outcome as asking for any larger excess, without its allocation.
std::size_t bounded_request(const input_stream& stream, std::size_t n) {
  return stream.is_available(n) ? n : stream.available() + 1;
}

void report(input_stream* stream, input_stream_listener* listener, bool ok, const void* data, std::size_t size) {
  listener->on_read(stream, ok ? status_ok : status_failed, ok ? data : nullptr, ok ? size : 0, unknown_offset);
}

}  // namespace

void input_stream::read_notify(std::size_t n, input_stream_listener* listener) {
  byte_buffer buffer(bounded_request(*this, n));
  const std::size_t count = read(buffer.data(), buffer.size());
  report(this, listener, count != 0, buffer.data(), count);
}

void input_stream::read_fully_notify(std::size_t n, input_stream_listener* listener) {
  byte_buffer buffer(bounded_request(*this, n));
  const bool ok = read_fully(buffer.data(), buffer.size()) && buffer.size() == n;
  report(this, listener, ok, buffer.data(), n);
}

std::size_t memory_input_stream::read(void* buffer, std::size_t n) {
  if (n == 0 || !is_available(n)) return 0;
  std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

bool memory_input_stream::skip(std::size_t n) { return is_available(n) && seek(position_ + n); }

bool memory_input_stream::seek(std::size_t position) {
  if (position > size_) return false;
  position_ = position;
  return true;
}

}  // namespace gim
