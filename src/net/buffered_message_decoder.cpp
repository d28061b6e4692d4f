/*
 * Cuts a byte stream into units through decode_step. With nothing held, feed decodes the caller's
 * block in place and keeps the tail; otherwise it appends the block to the held bytes and decodes
 * there.
 */
#include "net/buffered_message_decoder.h"

namespace gim {

bool buffered_message_decoder::feed(const std::uint8_t* data, int size) {
  if (size <= 0) return buffer_.empty();
  const hold self(this);

  // With units of 4 bytes, a block of 10 uses 8 in place and holds 2; 6 more make 8, and the
  // buffer empties.
  const bool continues_a_unit = !buffer_.empty();
  const int used_in_place = continues_a_unit ? 0 : decode_loop(data, size);
  if (used_in_place < 0) return true;
  buffer_.insert(buffer_.end(), data + used_in_place, data + size);

  const int used = decode_loop(buffer_.data(), get_pending_size());
  if (used < 0) return true;
  buffer_.erase(buffer_.begin(), buffer_.begin() + used);

  // Only now: the block that completes a unit may bring any amount of what follows it.
  if (continues_a_unit && get_pending_size() > max_held_bytes_) fail(decoder_failed);
  return buffer_.empty();
}

int buffered_message_decoder::decode_loop(const std::uint8_t* data, int size) {
  int used = 0;
  while (used < size && !stopped_) {
    interrupted_ = false;
    const int length = decode_step(data + used, size - used);
    // The listener may have cleared the buffer that data points into, so its bytes are not touched
    // again.
    if (interrupted_ || is_released()) return -1;
    if (length < 0) {
      fail(decoder_failed);
      return -1;
    }
    if (length == 0) break;
    used += length;
  }
  return used;
}

void buffered_message_decoder::fail(int code) {
  // Stopping first lets a reset from inside on_error last.
  stop();
  interrupted_ = false;  // that stop was our own
  listener()->on_error(this, code);
}

void buffered_message_decoder::reset() {
  buffer_.clear();
  stopped_ = false;
  interrupted_ = true;
}

void buffered_message_decoder::stop() {
  reset();
  stopped_ = true;
}

}  // namespace gim
