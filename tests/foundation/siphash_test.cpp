/*
 * Compares the hash with known results for one key and messages of several lengths.
 */
#include "foundation/siphash.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace gim {
namespace {

TEST(siphash_2_4, gives_the_published_values_for_the_key_and_messages_that_count_up_from_0) {
  // The key bytes 0 to 15, read as two little-endian words.
  const siphash_key key = {0x0706'0504'0302'0100, 0x0F0E'0D0C'0B0A'0908};
  // SipHash takes the message in words of 8 bytes: 7, 15 and 63 end one byte short of a full word,
  // 8 and 16 end on a boundary, and 0 has no message bytes.
  const struct {
    std::size_t size;
    std::uint64_t hash;
  } cases[] = {{0, 0x726F'DB47'DD0E'0E31}, {1, 0x74F8'39C5'93DC'67FD},  {7, 0xAB02'00F5'8B01'D137},
               {8, 0x93F5'F579'9A93'2462}, {15, 0xA129'CA61'49BE'45E5}, {16, 0x3F2A'CC7F'57C2'9BDB},
               {63, 0x958A'324C'EB06'4572}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> message(c.size);
    std::iota(message.begin(), message.end(), 0);
    EXPECT_EQ(siphash_2_4(key, message.data(), message.size()), c.hash);
  }
}

}  // namespace
}  // namespace gim
