#include "foundation/output_stream.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

namespace gim {

void memory_output_stream::write_string(const char* text) {
  append(text, static_cast<std::int64_t>(std::strlen(text)));
}

void memory_output_stream::append(const void* data, std::int64_t size) {
  if (size < 0 || size > capacity_ - position_) throw std::overflow_error("memory output stream overflow");
  if (size == 0) return;
  std::memcpy(data_ + position_, data, size);
  position_ += static_cast<int>(size);
}

ostream_stream::ostream_stream(std::ostream* target) : target_(target), start_(target->tellp()) {}

void ostream_stream::write(const void* data, int size) {
  if (size > 0) target_->write(static_cast<const char*>(data), size);
}

void ostream_stream::write_char(char ch) { target_->put(ch); }

void ostream_stream::write_string(const char* text) { *target_ << text; }

void ostream_stream::write_byte(unsigned char byte) { *target_ << byte; }

std::int64_t ostream_stream::position() const { return static_cast<std::int64_t>(target_->tellp()) - start_; }

}  // namespace gim
