/*
 * Drives input and output streams over small arrays and a string stream, mostly to see what is
 * left behind when a request cannot be met. The memory input stream refuses such a read whole and
 * keeps its position; the data input stream also goes on refusing reads and skips until a seek
 * succeeds; the memory output stream throws and writes nothing. One test sends integers out and
 * back through the same seven bytes in both byte orders.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iomanip>
#include <sstream>

#include "foundation/data_input_stream.h"
#include "foundation/data_output_stream.h"

namespace gim {
namespace {

TEST(memory_input_stream, takes_all_or_nothing_and_does_not_wrap_a_huge_size) {
  memory_input_stream in("\377bcd", 4);
  char bytes[4] = "";
  // The byte must come back as 255, because -1 marks the end.
  EXPECT_EQ(in.read_byte(), 0xFF);
  // Three bytes are left, so 4 is one too many, and SIZE_MAX added to the position 1 would wrap to
  // 0 and seem to fit.
  for (const std::size_t too_many : {std::size_t{4}, SIZE_MAX}) {
    EXPECT_FALSE(in.is_available(too_many));
    EXPECT_EQ(in.read(bytes, too_many), 0U);
    EXPECT_FALSE(in.skip(too_many));
  }
  EXPECT_FALSE(in.seek(5));
  EXPECT_EQ(in.position(), 1U);

  EXPECT_TRUE(in.read_fully(bytes, 3));
  EXPECT_STREQ(bytes, "bcd");
  EXPECT_EQ(in.read_byte(), -1);
  // The end itself is a valid position, unlike 5, which lies past it.
  EXPECT_TRUE(in.seek(4));
  EXPECT_EQ(in.available(), 0U);
}

TEST(input_stream, tells_a_listener_the_bytes_or_the_failure) {
  struct : input_stream_listener {
    void on_read(input_stream*, int status, const void* data, std::size_t size, std::int64_t offset) override {
      EXPECT_EQ(offset, -1);
      EXPECT_EQ(data == nullptr, size == 0);
      heard += std::to_string(status) + ':' + (data ? std::string(static_cast<const char*>(data), size) : "") + ' ';
    }
    std::string heard;
  } listener;

  memory_input_stream in("abcde", 5);
  for (const std::size_t size : {std::size_t{2}, std::size_t{0}, SIZE_MAX}) {
    in.read_notify(size, &listener);
    in.read_fully_notify(size, &listener);
  }
  // Plain and full reads alternate. For no bytes the plain one reports -1 and the full one 0; for
  // SIZE_MAX both report -1 and take nothing.
  EXPECT_EQ(listener.heard, "0:ab 0:cd -1: 0: -1: -1: ");
  EXPECT_EQ(in.position(), 4U);
}

TEST(data_input_stream, remembers_a_failure_until_a_seek_succeeds) {
  memory_data_input_stream in("\x12\x34\x56", 3);
  std::uint32_t word = 7;
  std::uint8_t byte = 7;
  // Four bytes are asked of three. The failure sticks, so the single byte asked for next is
  // refused although the position is still 0.
  EXPECT_FALSE(in.read_u32(word));
  EXPECT_FALSE(in.read_u8(byte));
  EXPECT_EQ(word, 7U);
  EXPECT_EQ(byte, 7);
  // After a failure this gives 0, not the -1 that the plain memory stream gives at its end.
  EXPECT_EQ(in.read_byte(), 0);
  EXPECT_FALSE(in.skip(0));
  EXPECT_EQ(in.available(), 0U);
  EXPECT_EQ(in.position(), 0U);
  EXPECT_FALSE(in.seek(4));
  EXPECT_FALSE(in.good());

  EXPECT_TRUE(in.seek(2));
  EXPECT_TRUE(in.read_u8(byte));
  EXPECT_EQ(byte, 0x56);
  EXPECT_FALSE(in.read_u8(byte));
  // Running into the end does change the target, unlike the refusals after an earlier failure,
  // which left it at 7.
  EXPECT_EQ(byte, 0xFF);
}

TEST(data_streams, put_integers_in_the_chosen_byte_order) {
  for (const bool big_endian : {true, false}) {
    std::string wire(7, '?');
    memory_output_stream memory(wire.data(), 7);
    data_output_stream out(&memory);
    // A new output stream starts out big-endian, so only the other order has to be set.
    if (!big_endian) out.init_byte_order(false);
    out.write_u16(0x0102);
    out.write_u32(0x03040506);
    out.write_u8(7);
    EXPECT_EQ(wire, big_endian ? "\1\2\3\4\5\6\7" : "\2\1\6\5\4\3\7");

    memory_data_input_stream in(wire.data(), wire.size(), big_endian);
    std::uint16_t half = 0;
    std::uint32_t word = 0;
    EXPECT_TRUE(in.read_u16(half) && in.read_u32(word));
    EXPECT_EQ(half, 0x0102);
    EXPECT_EQ(word, 0x03040506U);
  }
}

TEST(memory_output_stream, throws_and_writes_nothing_when_a_write_does_not_fit) {
  // Longer than the 4 bytes the stream is given, so a write past its end would overwrite a dot.
  char bytes[] = "......";
  memory_output_stream out(bytes, 4);
  out.write_string("abc");
  // Only one byte is left. INT_MAX must not overflow when set against the position, and negative
  // sizes must fail like those that are too large.
  for (const int size : {2, INT_MAX, -1, INT_MIN}) EXPECT_THROW(out.write("xy", size), std::overflow_error) << size;
  EXPECT_EQ(out.position(), 3);

  out.write_char('d');
  // The stream is full now, and a write of no bytes still succeeds.
  out.write_block("", 0);
  try {
    out.write_byte('e');
    ADD_FAILURE() << "a full stream took a byte";
  } catch (const std::overflow_error& error) {
    EXPECT_STREQ(error.what(), "memory output stream overflow");
  }
  EXPECT_STREQ(bytes, "abcd..");
}

TEST(ostream_stream, counts_from_where_it_began_and_pads_only_formatted_writes) {
  std::ostringstream target;
  target << "before:";
  ostream_stream out(&target);
  target << std::setw(3);
  out.write("ab", 2);
  out.write_block("ignored", -1);
  out.write_char('c');
  out.write_byte('d');
  target << std::setw(3);
  out.write_string("ef");
  // ab and c go out unpadded and leave the width pending, so it pads d; the second width pads ef.
  // The negative size wrote nothing, and the position is 2 + 1 + 3 + 3 = 9, without the 7
  // characters already there.
  EXPECT_EQ(target.str(), "before:abc  d ef");
  EXPECT_EQ(out.position(), 9);
}

}  // namespace
}  // namespace gim
