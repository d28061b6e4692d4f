/*
 * Checks how an address is read from text, printed, and laid out in memory for system calls.
 * Parsing starts from loopback with port 7, so the printed result shows what a failed parse left
 * behind.
 */
#include "foundation/socket_address.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gim {
namespace {

TEST(inet_socket_address, parses_address_and_port_and_never_wraps_the_port) {
  const char* const untouched = "127.0.0.1:7";
  const struct {
    const char* text;
    bool valid;
    // Text that lacks the colon or either side of it changes nothing, while a port that is not a
    // number in range is stored as 0. The two longest ports are 2^32 + 80 and 2^64 + 80, which
    // would pass as 80 if the digits wrapped.
    const char* stored;
  } cases[] = {
      {"10.0.0.1:9009", true, "10.0.0.1:9009"},
      {"10.0.0.1:65535", true, "10.0.0.1:65535"},
      {"10.0.0.1: 80/path", true, "10.0.0.1:80"},
      {"1.2.3.4:5:6", true, "1.2.3.4:5"},
      {"10.0.0.1", false, untouched},
      {"10.0.0.1:", false, untouched},
      {":80", false, untouched},
      {"10.0.0.1:x", false, "10.0.0.1:0"},
      {"10.0.0.1:70000", false, "10.0.0.1:0"},
      {"10.0.0.1:-1", false, "10.0.0.1:0"},
      {"10.0.0.1:4294967376", false, "10.0.0.1:0"},
      {"10.0.0.1:18446744073709551696", false, "10.0.0.1:0"},
      {"0.0.0.0:80", false, "0.0.0.0:80"},
      {"server:80", false, "255.255.255.255:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = inet_socket_address::loopback(7);
    EXPECT_EQ(address.parse(c.text), c.valid);
    EXPECT_EQ(printable_to_string(address), c.stored);
  }
}

TEST(inet_socket_address, is_laid_out_as_the_system_wants_it) {
  const auto address = inet_socket_address::loopback(0x1234);
  // The port stands in network order, 0x12 before 0x34. The eight bytes not listed are zero and
  // are compared too.
  const unsigned char expected[16] = {AF_INET, 0, 0x12, 0x34, 127, 0, 0, 1};
  ASSERT_EQ(address.sockaddr_length(), 16);
  EXPECT_EQ(std::memcmp(address.const_sockaddr_ptr(), expected, sizeof expected), 0);
  EXPECT_EQ(inet_socket_address().to_string(), "0.0.0.0:0");
}

}  // namespace
}  // namespace gim
