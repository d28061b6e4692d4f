/*
 * Joins payloads into a stream that is read without regard to packet borders, with queued_bytes_
 * counting what is still unread.
 */
#include "udt/udt_receive_queue.h"

#include <algorithm>

bool udt_receive_queue::push(const udt_data_packet_header& header, const void* payload, std::size_t size) {
  // The limit counts packets, not bytes, and a full queue refuses even an empty packet.
  if (packets_.size() >= max_packets) return false;
  if (size != 0) packets_.emplace_back(header, payload, size);  // no read would ever remove an empty one
  queued_bytes_ += size;
  return true;
}

void udt_receive_queue::take(std::uint8_t* out, std::size_t size) {
  queued_bytes_ -= size;
  // With payloads of 5 and 4 bytes, taking 7 uses up and removes the first, then leaves
  // front_offset_ at 2 in the second.
  while (size != 0) {
    const gim::buffer_holder& front = *packets_.front().payload;
    const std::size_t count = std::min(size, front.size() - front_offset_);
    out = std::copy_n(front.data_const() + front_offset_, count, out);
    size -= count;
    front_offset_ += count;
    if (front_offset_ == front.size()) {
      packets_.pop_front();
      front_offset_ = 0;
    }
  }
}

void udt_receive_queue::clear() {
  packets_.clear();
  front_offset_ = queued_bytes_ = 0;
}
