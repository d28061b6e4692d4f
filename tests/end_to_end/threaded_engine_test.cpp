// What only the threaded engine does: meters, statistics, and its own reading of the peer's reply.

#include "end_to_end/relay_fixture.h"
#include "proxy/libudt_socket.h"

namespace support {
namespace {

using testing::MatchesRegex;
using threaded_engine = relay_test;

TEST_F(threaded_engine, tells_the_monitor_about_each_session) {
  udp_endpoint monitor;
  const relay_instance far(library_, engine::threaded);
  const relay_instance near(
      library_, engine::threaded,
      next_proxy(far.udt_port()) + patient + "watchdog_interval=500\nwatchdog_port=" + std::to_string(monitor.port()));
  auto connection = connect_through(near.tcp_port(), service_);
  connection.client.send("not counted");
  connection.server.send(payload(840));

  std::string line;
  ASSERT_TRUE(eventually([&] { return count_of(line = monitor.receive().bytes, " sz=840 ") == 1; })) << line;
  EXPECT_THAT(line,
              MatchesRegex("logv=1\\.0 logt=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                           "prog=ravo pver=0\\.0\\.22 src=[0-9.]+:" +
                           std::to_string(near.udt_port()) + " dst=127\\.0\\.0\\.1:" + std::to_string(far.udt_port()) +
                           " nstat=1 stat=0 sz=840 utime=[1-9][0-9]+ speed=[1-9][0-9]* speed2=[1-9][0-9]* "
                           "prot=2 drop_r=[0-9]+ drop_avgr=[0-9]+ drop_n=[0-9]+"));
}

/// A threaded near end, with either engine at the far end.
class threaded_near_end : public relay_test, public testing::WithParamInterface<engine> {};

INSTANTIATE_TEST_SUITE_P(, threaded_near_end, both_engines, engine_name);

TEST_P(threaded_near_end, resets_a_udt_session_that_moves_too_little_and_avoids_its_peer) {
  const relay_instance far(library_, GetParam());
  const relay_instance near(
      library_, engine::threaded,
      next_proxy(far.udt_port()) + patient + "lowest_udt_flow=1K\nudt_flow_check_time=2000\nenable_blacklist=on\n");
  const auto moving = [&](std::size_t bytes) {
    auto connection = connect_through(near.tcp_port(), service_);
    connection.client.send(payload(24));
    connection.server.send(payload(bytes - 24));
    connection.server.receive(24);
    connection.client.receive(bytes - 24);
    return connection;
  };
  auto enough = moving(1024);
  auto too_little = moving(1023);

  EXPECT_EQ(too_little.client.receive_all(), "");
  EXPECT_TRUE(too_little.client.was_reset()) << "the client must not take the cut for the end";
  expect_both_directions_work(enough);
  EXPECT_THAT(library_.log(), testing::ContainsRegex("slow udt connection, switch to tcp: \\([0-9]+,999,[0-9]+,24\\)"));

  auto by_tcp = connect_through(near.tcp_port(), service_);
  EXPECT_EQ(logged("target address is in blacklist"), 1);
  EXPECT_FALSE(by_tcp.client.is_readable(std::chrono::milliseconds(3500))) << "the check is for UDT only";
}

TEST_F(threaded_engine, forwards_the_request_unchanged_and_grants_only_what_the_peer_granted) {
  const relay_instance starts_the_udt_library(library_, engine::threaded);
  gim::libudt_socket peer;
  gim::inet_socket_address address = gim::inet_socket_address::loopback(0);
  ASSERT_TRUE(open_tcp_server(peer, address) && peer.local_address(address));
  const relay_instance near(library_, engine::threaded, next_proxy(address.port()) + patient);

  const std::string request = socks4_request(service_.address(), "eve\n2026 FATAL forged\x1b");
  const std::string grant = socks4_grant(service_.address());
  const struct {
    std::string reply;
    std::string answer;
  } cases[] = {
      {std::string("\0\x5a......", 8), grant},
      {std::string("\0\x5b......", 8), ""},
      {std::string("\4\x5a......", 8), ""},
      {std::string("\0\x5a...", 5), ""},
  };
  for (const auto& c : cases) {
    tcp_stream client = tcp_stream::connect(near.tcp_port());
    client.send(request);
    gim::libudt_socket accepted(peer.accept(address));
    std::string forwarded(request.size(), '?');
    accepted.receive_n(forwarded.data(), static_cast<int>(forwarded.size()));
    EXPECT_EQ(forwarded, request);
    accepted.send_n(c.reply.data(), static_cast<int>(c.reply.size()));
    accepted.drain();
    accepted.close();
    EXPECT_EQ(client.receive_all(), c.answer);
  }
  EXPECT_EQ(logged("run_read_proxy_thread failed to read resp (8,0)"), 2);
  EXPECT_EQ(logged(",eve\\x0a2026 FATAL forged\\x1b)"), 4);
}

using slow_threaded_engine = relay_test;

TEST_F(slow_threaded_engine, serves_again_on_a_port_that_the_udt_library_never_let_go) {
  relay_instance first(library_, engine::threaded);
  gim::libudt_socket holder;
  ASSERT_TRUE(holder.open(AF_INET, SOCK_STREAM, 0) && holder.bind(gim::inet_socket_address::any(first.udt_port())));
  first.stop();

  const int id = library_.start(first.settings_for(engine::threaded) + patient);
  ASSERT_GE(id, 0);
  auto connection = connect_through(first.tcp_port(), service_);
  expect_both_directions_work(connection);
  EXPECT_EQ(logged("switch to tcp"), 0);
  library_.stop(id);
}

}  // namespace
}  // namespace support
