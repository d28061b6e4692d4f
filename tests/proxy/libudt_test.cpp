#include "proxy/libudt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>

#include "proxy/libudt_socket.h"
#include "support/plain_sockets.h"
#include "support/process_usage.h"

namespace {

/// Gives `source` every descriptor number that falls free below those in use, as a busy host's next socket would get
/// it.
void take_freed_numbers(const support::descriptor& source, const std::atomic<bool>& done) {
  std::vector<support::descriptor> taken;
  const int first_unused = support::descriptor(dup(source.handle())).handle();
  while (!done) {
    support::descriptor copy(dup(source.handle()));
    if (copy.handle() < first_unused) taken.push_back(std::move(copy));
  }
}

TEST(libudt, reads_nothing_from_a_socket_of_the_host_when_it_gives_up_a_port) {
  constexpr int ports = 100;
  constexpr int threads_of_a_port = 2;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  support::tcp_stream writer(ends[0]);
  support::tcp_stream reader(ends[1]);
  const std::string unread = "for the host alone";
  writer.send(unread);
  writer.close();

  libudt::startup();
  std::list<gim::libudt_socket> sockets(ports);
  for (gim::libudt_socket& socket : sockets) {
    ASSERT_TRUE(socket.open(AF_INET, SOCK_STREAM, 0) && socket.bind(gim::inet_socket_address::loopback(0)));
  }
  std::atomic<bool> done{false};
  auto host = std::async(std::launch::async, [&] { take_freed_numbers(reader, done); });
  const int threads_without_ports = support::running_threads() - ports * threads_of_a_port;
  sockets.clear();
  EXPECT_TRUE(support::eventually([&] { return support::running_threads() <= threads_without_ports; }));
  done = true;
  host.get();
  libudt::cleanup();

  EXPECT_EQ(reader.receive_all(), unread);
}

}  // namespace
