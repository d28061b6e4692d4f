/*
 * Translates packet headers and control bodies between their fields and the words on the wire.
 * Several words carry flags beside their value: the top bit of a packet tells control from data,
 * the second word of a data header holds three fields, and the top bit of a loss opens a range.
 * Handshakes that are too short and loss ranges that are too long also mark the stream as failed.
 */
#include "udt/udt_packets.h"

#include "udt/udt_sequence.h"

namespace {

constexpr std::size_t word_size = 4;

constexpr std::uint16_t control_flag = 0x8000;

// With the two masks below, this splits a data header's second word into 2 bits of position, 1 of
// order and 29 of message number.
constexpr int position_shift = 30;
constexpr std::uint32_t in_order_flag = 0x2000'0000;
constexpr std::uint32_t message_number_mask = 0x1FFF'FFFF;

constexpr std::uint32_t range_flag = 0x8000'0000;
// The last number minus the first, so 2 means three losses. A pair takes two words either way and
// is sent as two single losses.
constexpr std::uint32_t min_range_span = 2;
constexpr std::uint32_t max_range_span = 1000;

template <class Word>
bool read_word(gim::data_input_stream& in, Word& word) {
  std::uint32_t bits = 0;
  if (!in.read_u32(bits)) return false;
  word = static_cast<Word>(bits);
  return true;
}

// Reads in the order of the arguments and stops at the first failure, which leaves the later
// fields as they were.
template <class... Words>
bool read_words(gim::data_input_stream& in, Words&... words) {
  return (read_word(in, words) && ...);
}

template <class... Words>
void write_words(gim::data_output_stream& out, Words... words) {
  (out.write_u32(static_cast<std::uint32_t>(words)), ...);
}

bool reject(gim::data_input_stream& in) {
  in.set_failed();
  return false;
}

// Losses 5, 6, 7, 9 become three words: 5 with the range flag, 7, and 9. Only neighbours in the
// list that rise by one are joined, so 0x7FFFFFFF followed by 0 does not form a range.
std::vector<std::uint32_t> encode_losses(const std::vector<std::int32_t>& losses) {
  std::vector<std::uint32_t> words;
  for (auto loss = losses.begin(); loss != losses.end();) {
    const std::int64_t first = *loss++;
    // In 64 bits, so that adding one to the largest loss number cannot overflow.
    std::int64_t last = first;
    while (loss != losses.end() && *loss == last + 1) last = *loss++;

    words.push_back(last - first >= min_range_span ? first | range_flag : first);
    // Either the end of a range or the second loss of a pair.
    if (last != first) words.push_back(last);
  }
  return words;
}

}  // namespace

bool udt_control_packet_header::read(gim::data_input_stream& in) {
  std::uint16_t flagged_type = 0;
  std::uint16_t reserved = 0;
  in.read_u16(flagged_type);
  in.read_u16(reserved);
  // The flag is taken off here and put back by write, so `type` compares directly with the
  // udt_control_type constants.
  type = flagged_type & ~control_flag;
  return read_words(in, additional_info, timestamp, destination_id);
}

void udt_control_packet_header::write(gim::data_output_stream& out) const {
  out.write_u16(type | control_flag);
  out.write_u16(0);
  write_words(out, additional_info, timestamp, destination_id);
}

bool udt_data_packet_header::read(gim::data_input_stream& in) {
  std::uint32_t sequence = 0;
  std::uint32_t message = 0;
  if (!read_words(in, sequence, message, timestamp, destination_id)) return false;
  sequence_number = udt_sequence::wrap(sequence);
  position = static_cast<int>(message >> position_shift);
  in_order = (message & in_order_flag) != 0;
  message_number = static_cast<std::int32_t>(message & message_number_mask);
  return true;
}

void udt_data_packet_header::write(gim::data_output_stream& out) const {
  std::uint32_t message = message_number & message_number_mask;
  // A position outside 0 to 3 does not fit the two bits and is sent as 0.
  if (position >= 0 && position <= whole_message) message |= static_cast<std::uint32_t>(position) << position_shift;
  if (in_order) message |= in_order_flag;
  // Wrapping keeps the top bit clear; with it set, the receiver would take the packet for a
  // control packet.
  write_words(out, udt_sequence::wrap(sequence_number), message, timestamp, destination_id);
}

bool udt_handshake::read(gim::data_input_stream& in) {
  // Checked as a whole first, so that a short handshake changes no field.
  if (!in.is_available(size())) return reject(in);
  return read_words(in, version, socket_type, initial_sequence_number, max_segment_size, flow_window_size, request_type,
                    socket_id, syn_cookie, peer_ip[0], peer_ip[1], peer_ip[2], peer_ip[3]);
}

void udt_handshake::write(gim::data_output_stream& out) const {
  write_words(out, version, socket_type, initial_sequence_number, max_segment_size, flow_window_size, request_type,
              socket_id, syn_cookie, peer_ip[0], peer_ip[1], peer_ip[2], peer_ip[3]);
}

// Optional words count only in full groups: a body of 20 bytes fills the first four fields, and
// its fifth word is ignored.
bool udt_ack_info::read(gim::data_input_stream& in) {
  read_words(in, ack_sequence_number);
  if (!in.is_available(3 * word_size)) return in.good();
  read_words(in, rtt, rtt_variance, available_buffer);
  if (!in.is_available(2 * word_size)) return in.good();
  return read_words(in, receive_rate, link_capacity);
}

void udt_ack_info::write(gim::data_output_stream& out) const {
  write_words(out, ack_sequence_number, rtt, rtt_variance, available_buffer, receive_rate, link_capacity);
}

// After a false result, loss_list may still hold the losses read before the bad entry.
bool udt_nak_info::read(gim::data_input_stream& in) {
  loss_list.clear();
  while (in.is_available(word_size)) {
    std::uint32_t word = 0;
    in.read_u32(word);
    const std::uint32_t first = word & ~range_flag;
    std::uint32_t last = first;
    if ((word & range_flag) != 0 && !in.read_u32(last)) return false;
    // The subtraction is unsigned, so a range that runs backwards is refused too: 10 to 7 gives
    // 4294967293. The limit also keeps one pair of words from filling memory with billions of
    // losses.
    if (last - first > max_range_span) return reject(in);
    for (std::uint32_t loss = first; loss <= last; ++loss) loss_list.push_back(static_cast<std::int32_t>(loss));
  }
  return in.good();
}

void udt_nak_info::write(gim::data_output_stream& out) const {
  for (const std::uint32_t word : encode_losses(loss_list)) out.write_u32(word);
}

// Ranges make the length depend on the contents, so the whole list is encoded to measure it: 5, 6,
// 7, 9 take 12 bytes.
std::size_t udt_nak_info::size() const { return encode_losses(loss_list).size() * word_size; }
