// The helper that stops a thread in its listen, on which the tests of the port set rely.

#include "support/held_listens.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "support/plain_sockets.h"

namespace support {
namespace {

constexpr std::chrono::seconds limit{30};

struct listen_outcome {
  int result = 0;
  int error = 0;
};

/// Makes a socket on loopback listen, as the held thread.
listen_outcome listen_on_loopback(descriptor& socket_out) {
  socket_out = descriptor(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_out.handle(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return {-1, errno};
  const int result = ::listen(socket_out.handle(), 1);
  return {result, result == 0 ? 0 : errno};
}

TEST(held_listens, makes_the_socket_listen_before_the_held_thread_goes_on) {
  if (!held_listens::are_possible()) GTEST_SKIP() << "this kernel cannot stop a thread's system call for another";
  descriptor listening;
  listen_outcome outcome;
  std::optional<bool> connected_while_held;
  held_listens held([&] {
    outcome = listen_on_loopback(listening);
    return outcome.result;
  });
  ASSERT_TRUE(held.serve_one(
      [&](std::uint16_t port) {
        tcp_stream::connect(port);  // which throws when nothing listens there
        connected_while_held = !held.has_returned();
      },
      limit));
  EXPECT_EQ(held.result(), 0);
  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(connected_while_held, true);
}

// Were the held listen left waiting, a test that gives up before it serves it would wait for ever for its thread.
TEST(held_listens, lets_a_listen_that_nobody_served_fail_once_it_goes) {
  if (!held_listens::are_possible()) GTEST_SKIP() << "this kernel cannot stop a thread's system call for another";
  descriptor listening;
  listen_outcome outcome;
  {
    held_listens held([&] {
      outcome = listen_on_loopback(listening);
      return outcome.result;
    });
  }
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.error, ENOSYS);
}

}  // namespace
}  // namespace support
