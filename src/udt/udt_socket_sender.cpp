#include "udt/udt_socket_sender.h"

#include <algorithm>
#include <utility>

#include "udt/udt_sequence.h"

namespace {

/// What a segment of our own size leaves free for the headers of UDT, UDP, IP and any tunnel on the way. A peer that
/// states a smaller size has chosen it for its path, and gets packets that fill it exactly.
constexpr std::size_t header_allowance = 200;
constexpr std::size_t largest_piece_size = udt_socket_state::largest_segment_size - header_allowance;
/// Enough to get a stalled connection going again, and little to waste on a reader that stays stalled.
constexpr std::size_t min_resend_budget = 64;
/// The UDT library resends only after it has heard nothing for a while. Resending to its stalled reader on every tick
/// would stall the opposite direction as well, so after this many ticks without progress we rest for as many.
constexpr unsigned fruitless_ticks_before_rest = 5;

}  // namespace

bool udt_socket_sender::send(const void* data, std::size_t size) {
  const std::size_t piece_size = std::min(largest_piece_size, state_->max_payload_size());
  for (std::size_t offset = 0; offset < size; offset += piece_size) {
    const std::uint8_t* piece = static_cast<const std::uint8_t*>(data) + offset;
    unacknowledged_.emplace_back(next_header(), piece, std::min(piece_size, size - offset));
    state_->next_send_sequence = udt_sequence::next(state_->next_send_sequence);
    ++state_->next_message_number;
    if (!socket_->resend_packet(unacknowledged_.back())) return false;
  }
  return true;
}

udt_data_packet_header udt_socket_sender::next_header() const {
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>((*clock_)() - state_->start_time);
  udt_data_packet_header header;
  header.sequence_number = state_->next_send_sequence;
  header.position = udt_data_packet_header::whole_message;
  header.message_number = static_cast<std::int32_t>(state_->next_message_number);
  header.timestamp = static_cast<std::int32_t>(age.count());
  header.destination_id = state_->peer_socket_id;
  return header;
}

std::size_t udt_socket_sender::on_ack(const udt_control_packet_header& header, const udt_ack_info& ack) {
  const std::size_t count = count_covered_by(ack.ack_sequence_number);
  std::size_t released_bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    released_bytes += unacknowledged_.front().payload->size();
    unacknowledged_.pop_front();
  }
  acknowledged_this_tick_ += count;
  socket_->send_control(udt_control_type::ack2, &header.additional_info, nullptr);
  return released_bytes;
}

std::size_t udt_socket_sender::count_covered_by(std::int32_t ack_sequence_number) const {
  if (unacknowledged_.empty() || ack_sequence_number < 0) return 0;
  const std::size_t count = udt_sequence::distance(unacknowledged_.front().header.sequence_number, ack_sequence_number);
  // Further than that lie both the ACKs that are out of date and those for data that was never sent.
  return count <= unacknowledged_.size() ? count : 0;
}

void udt_socket_sender::resend_all() {
  const std::size_t budget = std::max(acknowledged_last_tick_ + acknowledged_this_tick_, min_resend_budget);
  acknowledged_last_tick_ = std::exchange(acknowledged_this_tick_, 0);
  if (acknowledged_last_tick_ != 0 || unacknowledged_.empty()) {
    fruitless_ticks_ = 0;
  } else if (fruitless_ticks_++ / fruitless_ticks_before_rest % 2 != 0) {
    return;
  }
  const std::size_t count = std::min(budget, unacknowledged_.size());
  for (std::size_t i = 0; i < count; ++i) socket_->resend_packet(unacknowledged_[i]);
}

void udt_socket_sender::clear() {
  unacknowledged_.clear();
  acknowledged_this_tick_ = acknowledged_last_tick_ = 0;
  fruitless_ticks_ = 0;
}
