#include "foundation/data_input_stream.h"

namespace gim {

bool data_input_stream::read_fully(void* buffer, std::size_t n) {
  if (good_ && n != 0) good_ = source_->read_fully(buffer, n);
  return good_;
}

std::size_t data_input_stream::read(void* buffer, std::size_t n) {
  if (!good_ || n == 0) return 0;
  const std::size_t count = source_->read(buffer, n);
  good_ = count != 0;
  return count;
}

int data_input_stream::read_byte() {
  if (!good_) return 0;
  const int byte = source_->read_byte();
  good_ = byte >= 0;
  return byte;
}

bool data_input_stream::skip(std::size_t n) {
  if (good_ && n != 0) good_ = source_->skip(n);
  return good_;
}

bool data_input_stream::seek(std::size_t position) {
  if (!source_->seek(position)) return false;
  good_ = true;
  return true;
}

bool data_input_stream::read_u8(std::uint8_t& value) {
  if (good_) value = static_cast<std::uint8_t>(read_byte());
  return good_;
}

}  // namespace gim
