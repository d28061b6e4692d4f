#include "proxy/socks4.h"

#include <gtest/gtest.h>

namespace gim {
namespace {

using namespace std::string_literals;

std::string wire_form(const serializable& message) {
  std::string bytes(message.size(), '?');
  memory_output_stream memory(bytes.data(), static_cast<int>(bytes.size()));
  data_output_stream out(&memory);
  message.write(out);
  return bytes;
}

TEST(socks4_request, is_read_up_to_its_nul_and_written_back_the_same) {
  const std::string head = "\5\2\0\x50\x0a\0\0\1"s;
  const struct {
    std::string input;
    std::size_t size;  // 0 when refused
  } cases[] = {{head, 0}, {head + "abc", 0}, {head + '\0', 9}, {head + "a\xff"s + '\0' + "more", 11}};

  socks4_request request;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    memory_data_input_stream in(c.input.data(), c.input.size());
    EXPECT_EQ(request.read(in), c.size != 0);
    EXPECT_EQ(in.good(), c.size != 0);
    if (c.size == 0) continue;
    EXPECT_EQ(in.position(), c.size);
    EXPECT_EQ(wire_form(request), c.input.substr(0, c.size));
  }
  EXPECT_EQ(request.port, 80);
  EXPECT_EQ(request.address, 0x0a000001u);
}

TEST(socks4_request, takes_the_host_name_that_its_address_announces_as_part_of_it) {
  const std::string head = "\4\1\0\x50\0\0\0\7"s;
  const std::string longest(socks4_request::max_host_name_size, 'h');
  const struct {
    std::string input;
    std::size_t size;  // 0 when it is not whole
    bool overlong;
  } cases[] = {
      {head + "id" + '\0', 0, false},
      {head + "id" + '\0' + "local", 0, false},
      {head + "id" + '\0' + "localhost" + '\0' + "HELLO", 21, false},
      {head + '\0' + '\0', 10, false},
      {head + '\0' + longest + '\0' + "HELLO", 9 + longest.size() + 1, false},
      {head + '\0' + longest, 0, false},
      {head + '\0' + longest + 'h', 0, true},
  };
  socks4_request request;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    memory_data_input_stream in(c.input.data(), c.input.size());
    EXPECT_EQ(request.read(in), c.size != 0);
    EXPECT_EQ(request.has_overlong_host_name(), c.overlong);
    if (c.size == 0) continue;
    EXPECT_EQ(in.position(), c.size);
    EXPECT_EQ(wire_form(request), c.input.substr(0, c.size));
  }
}

TEST(socks4_response, needs_eight_bytes_that_begin_with_0) {
  const std::string refusal = "\0\x5b\0\x50\x0a\0\0\1"s;
  socks4_response response;
  const auto reads = [&](const std::string& bytes) {
    memory_data_input_stream in(bytes.data(), bytes.size());
    return response.read(in);
  };
  constexpr std::uint32_t earlier = 0xc0000207;
  response.address = earlier;
  EXPECT_FALSE(reads(refusal.substr(0, 6)));
  EXPECT_EQ(response.port, 80);
  EXPECT_EQ(response.address, earlier);
  EXPECT_FALSE(reads('\4' + refusal.substr(1)));
  EXPECT_TRUE(reads(refusal));
  EXPECT_EQ(response.status, 91);
  EXPECT_EQ(wire_form(response), refusal);
}

}  // namespace
}  // namespace gim
