/*
 * Checks that a buffer allocates only when it must grow, and then to exactly the size asked for,
 * and that a holder built from a pointer and a length keeps its own bytes.
 */
#include "foundation/basic_buffer.h"

#include <gtest/gtest.h>

#include "foundation/buffer_holder.h"

namespace gim {
namespace {

TEST(basic_buffer, grows_exactly_and_keeps_its_contents) {
  byte_buffer buffer("0123456789", 10);
  const unsigned char* block = buffer.data();
  // Shrinking leaves the capacity at 10, so the reserve of 10 finds room and the block stays where
  // it was.
  buffer.resize(4);
  buffer.reserve(10);
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(buffer.size(), 4U);
  EXPECT_EQ(buffer.capacity(), 10U);

  buffer.resize(12);
  EXPECT_EQ(buffer.size(), 12U);
  EXPECT_EQ(buffer.capacity(), 12U);
  EXPECT_EQ(std::string(buffer.data(), buffer.data() + 4), "0123");

  buffer.release_storage();
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size() + buffer.capacity(), 0U);
}

TEST(simple_buffer_holder, owns_a_copy_and_allocates_nothing_for_no_bytes) {
  std::string bytes = "abc";
  const ref_ptr<buffer_holder> holder = new simple_buffer_holder(bytes.data(), bytes.size());
  // Overwriting the source tells a copy from a borrowed pointer.
  bytes = "xyz";
  EXPECT_EQ(std::string(holder->data(), holder->data_const() + holder->size()), "abc");
  EXPECT_EQ(simple_buffer_holder(bytes.data(), 0).data(), nullptr);
}

}  // namespace
}  // namespace gim
