#include "udt/udt_packets.h"

#include <gtest/gtest.h>

#include "udt/wire.h"

namespace {

using wire::words;

constexpr std::uint32_t range = 0x8000'0000;

words written(const gim::serializable& message) {
  std::string bytes(message.size(), '\0');
  gim::memory_output_stream target(bytes.data(), static_cast<int>(bytes.size()));
  gim::data_output_stream out(&target);
  message.write(out);
  EXPECT_EQ(target.position(), static_cast<std::int64_t>(bytes.size()));
  return wire::decode(bytes);
}

bool read(gim::serializable& message, const words& values, std::size_t size = std::string::npos) {
  const std::string bytes = wire::encode(values).substr(0, size);
  gim::memory_data_input_stream in(bytes.data(), bytes.size());
  const bool ok = message.read(in);
  EXPECT_EQ(in.good(), ok);
  return ok;
}

TEST(control_header, carries_its_type_under_the_control_flag) {
  udt_control_packet_header header;
  ASSERT_TRUE(read(header, {0xFFFF'FFFF, 1, 2, 3}));
  EXPECT_EQ(header.type, 0x7FFF);
  EXPECT_EQ(written(header), (words{0xFFFF'0000, 1, 2, 3}));
  EXPECT_FALSE(read(header, {0x8005'0000, 1, 2, 3}, 15));
}

TEST(data_header, packs_position_order_and_message_number_into_one_word) {
  const struct {
    int position;
    bool in_order;
    std::int32_t message_number;
    std::uint32_t word;
  } cases[] = {{3, false, 7, 0xC000'0007},
               {2, true, 7, 0xA000'0007},
               {5, false, 7, 7},
               {-1, false, 7, 7},
               {0, false, -1, 0x1FFF'FFFF}};
  for (const auto& c : cases) {
    udt_data_packet_header header;
    header.sequence_number = -2;
    header.position = c.position;
    header.in_order = c.in_order;
    header.message_number = c.message_number;
    EXPECT_EQ(written(header), (words{0x7FFF'FFFE, c.word, 0, 0}));
  }
}

TEST(data_header, reads_whole_or_keeps_its_numbers) {
  udt_data_packet_header header;
  ASSERT_TRUE(read(header, {0x8000'0009, 0xE000'0007, 5, 6}));
  EXPECT_FALSE(read(header, {1, 1, 5, 6}, 15));
  EXPECT_EQ(std::tie(header.sequence_number, header.position, header.in_order, header.message_number),
            std::tuple(9, 3, true, 7));
  EXPECT_EQ(std::tie(header.timestamp, header.destination_id), std::tuple(5, 6));
}

TEST(ack_info, reads_one_four_or_six_words) {
  constexpr std::uint32_t unset = wire::minus_1;
  const words light{1, unset, unset, unset, unset, unset};
  const words medium{1, 2, 3, 4, unset, unset};
  const words full{1, 2, 3, 4, 5, 6};
  const std::pair<std::size_t, words> cases[] = {{4, light}, {12, light}, {16, medium}, {20, medium}, {24, full}};
  for (const auto& [size, expected] : cases) {
    udt_ack_info ack;
    EXPECT_TRUE(read(ack, full, size));
    EXPECT_EQ(written(ack), expected) << size;
  }
  udt_ack_info ack;
  EXPECT_FALSE(read(ack, full, 3));
}

TEST(nak_info, turns_runs_of_three_into_ranges_and_back) {
  const std::pair<std::vector<std::int32_t>, words> cases[] = {
      {{}, {}},
      {{5, 6}, {5, 6}},
      {{5, 6, 7, 9}, {range | 5, 7, 9}},
      {{9, INT32_MAX - 2, INT32_MAX - 1, INT32_MAX, 0}, {9, range | (INT32_MAX - 2), INT32_MAX, 0}}};
  udt_nak_info nak;
  for (const auto& [losses, encoded] : cases) {
    EXPECT_TRUE(read(nak, encoded));
    EXPECT_EQ(nak.loss_list, losses);
    EXPECT_EQ(written(nak), encoded);
  }
}

TEST(nak_info, refuses_ranges_that_are_too_long_backwards_or_cut_off) {
  udt_nak_info nak;
  EXPECT_TRUE(read(nak, {range | 10, 1010}));
  EXPECT_EQ(nak.loss_list.size(), 1001U);
  EXPECT_TRUE(read(nak, {4, 5}, 6));
  EXPECT_EQ(nak.loss_list, std::vector{4});
  for (const words& bad : {words{range | 10, 1011}, words{range | 10, 9}, words{range | 10}, words{range, ~0U}}) {
    EXPECT_FALSE(read(nak, bad));
  }
}

}  // namespace
