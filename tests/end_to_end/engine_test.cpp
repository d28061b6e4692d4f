// What one instance promises, whichever its engine.

#include <sys/resource.h>

#include "end_to_end/relay_fixture.h"

namespace support {
namespace {

using gim::inet_socket_address;

constexpr bool sanitized = SANITIZED;
constexpr char remote[] = "127.0.0.2";

class one_instance : public relay_test, public testing::WithParamInterface<engine> {
 protected:
  const engine engine_ = GetParam();
};

INSTANTIATE_TEST_SUITE_P(, one_instance, both_engines, engine_name);

TEST_P(one_instance, without_a_next_proxy_goes_to_the_target_at_its_own_udt_port) {
  const relay_instance relay(library_, engine_, patient + "read_buffer_size=1\nreceive_buffer_size=-5\n");
  auto connection = connect_through(relay.tcp_port(), service_);
  connection.client.send(payload(5000));
  EXPECT_EQ(difference(connection.server.receive(5000), payload(5000)), "");
  EXPECT_EQ(logged("connect to 127.0.0.1:" + std::to_string(relay.udt_port())), 1);
  EXPECT_EQ(logged("switch to tcp"), 0);
}

TEST_P(one_instance, falls_back_to_tcp_from_a_silent_peer_and_remembers_it) {
  const udp_endpoint silent;
  const relay_instance relay(library_, engine_, next_proxy(silent.port()) + "enable_blacklist=on\n");
  for (int i = 0; i < 2; ++i) {
    auto connection = connect_through(relay.tcp_port(), service_);
    expect_both_directions_work(connection);
  }
  const std::string peer = silent.address().to_string();
  EXPECT_EQ(logged("udt connect failed, switch to tcp mode: " + peer), 1);
  EXPECT_EQ(logged("target address is in blacklist, switch to tcp mode: " + peer), 1);
}

TEST_P(one_instance, falls_back_from_a_slow_peer_which_only_the_asynchronous_engine_blacklists_unasked) {
  const relay_instance relay(library_, engine_, impatient);
  for (int i = 0; i < 2; ++i) {
    auto connection = connect_through(relay.tcp_port(), service_);
    expect_both_directions_work(connection);
  }
  EXPECT_EQ(logged("udt connect slow, switch to tcp mode: "), engine_ == engine::threaded ? 2 : 1);
}

TEST_P(one_instance, passes_a_reset_from_one_tcp_leg_on_to_the_other_and_an_orderly_end_as_one) {
  const relay_instance relay(library_, engine_, impatient);
  for (const bool reset : {true, false}) {
    for (const bool by_client : {true, false}) {
      SCOPED_TRACE(std::string(reset ? "reset" : "orderly end") + (by_client ? " by the client" : " by the server"));
      auto connection = connect_through(relay.tcp_port(), service_);
      expect_both_directions_work(connection);
      tcp_stream& ending = by_client ? connection.client : connection.server;
      tcp_stream& other = by_client ? connection.server : connection.client;
      reset ? ending.abort() : ending.close();
      EXPECT_EQ(other.receive_all(), "");
      EXPECT_EQ(other.was_reset(), reset);
    }
  }
}

TEST_P(one_instance, a_peer_that_has_just_stopped_takes_no_more_connections) {
  relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + patient);
  peer.stop();
  auto connection = connect_through(relay.tcp_port(), service_);
  EXPECT_EQ(logged("udt connect failed, switch to tcp mode: "), 1);
}

TEST_P(one_instance, a_stop_in_mid_connect_causes_no_fall_back) {
  udp_endpoint silent;
  relay_instance relay(library_, engine_, next_proxy(silent.port()));
  tcp_stream client = ask_relay(relay.tcp_port(), service_.address());
  silent.receive();
  expect_prompt_stop(relay);
  EXPECT_EQ(client.receive_all(), "");
  EXPECT_EQ(logged("switch to tcp"), 0);
  EXPECT_EQ(logged("_session] delete"), 1);
}

TEST_P(one_instance, a_stop_among_arriving_clients_leaves_no_session_behind) {
  relay_instance relay(library_, engine_, patient);
  std::vector<tcp_stream> clients;
  for (int i = 0; i < 100; ++i) clients.push_back(ask_relay(relay.tcp_port(), service_.address()));
  expect_prompt_stop(relay);
  for (tcp_stream& client : clients) client.receive_all();
  EXPECT_EQ(logged("_session] delete"), logged("_session] new"));
}

TEST_P(one_instance, only_a_local_client_chooses_the_host) {
  const udp_endpoint silent;
  const relay_instance relay(library_, engine_, next_proxy(silent.port()) + "enable_blacklist=on\n");
  tcp_listener elsewhere("127.0.0.3");
  connect_through(relay.tcp_port(), elsewhere);

  const inet_socket_address wanted(elsewhere.address().network_ip(), service_.port());
  tcp_stream client = ask_relay(relay.tcp_port(), wanted, remote);
  expect_grant(client, wanted);
  EXPECT_TRUE(service_.is_readable(patience));
}

TEST_P(one_instance, the_host_name_of_a_socks4a_request_is_not_relayed) {
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const inet_socket_address marker(htonl(1), service_.port());
  tcp_stream client = tcp_stream::connect(relay.tcp_port(), remote);  // so that it is handed to 127.0.0.1
  client.send(socks4_request(marker) + "localhost" + '\0');
  expect_grant(client, marker);
  relayed_connection connection{std::move(client), service_.accept()};
  expect_both_directions_work(connection);
}

TEST_P(one_instance, a_remote_client_cannot_loop_back_into_the_tcp_port) {
  const relay_instance peer(library_, engine_);
  const relay_instance by_tcp(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const relay_instance by_udt_to_itself(library_, engine_, patient);
  for (const relay_instance* relay : {&by_tcp, &by_udt_to_itself}) {
    const auto own_port = inet_socket_address::loopback(relay->tcp_port());
    EXPECT_EQ(ask_relay(relay->tcp_port(), own_port, remote).receive_all(), "");
    tcp_stream local = ask_relay(relay->tcp_port(), own_port);
    expect_grant(local, own_port);
  }
  EXPECT_EQ(logged("own tcp_port"), 2);
}

TEST_P(one_instance, hangs_up_on_a_request_that_does_not_end) {
  const relay_instance relay(library_, engine_, patient);
  const std::size_t longest_incomplete = engine_ == engine::threaded ? 126 : 64;
  const std::string head = socks4_request(service_.address(), std::string(longest_incomplete - 8, 'u'));
  for (const char last : {'\0', 'u'}) {
    tcp_stream client = tcp_stream::connect(relay.tcp_port());
    client.send(head.substr(0, longest_incomplete));
    EXPECT_FALSE(client.is_readable(std::chrono::milliseconds(100)));
    client.send(std::string(1, last));
    EXPECT_EQ(client.receive(8), last == '\0' ? socks4_grant(service_.address()) : "");
  }
}

TEST_P(one_instance, a_session_without_memory_ends_alone) {
  if (sanitized) GTEST_SKIP() << "the sanitizers need unlimited address space";
  const relay_instance greedy(library_, engine_, "read_buffer_size=2147483647\nreceive_buffer_size=2147483647\n");
  rlimit usual{};
  getrlimit(RLIMIT_AS, &usual);
  const rlimit tight{2'000'000'000, usual.rlim_max};
  setrlimit(RLIMIT_AS, &tight);
  const std::string answer = ask_relay(greedy.tcp_port(), service_.address()).receive_all();
  setrlimit(RLIMIT_AS, &usual);
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(comes_to_log(",-2)"));
}

TEST_P(one_instance, accepts_again_after_running_out_of_descriptors) {
  if (sanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  const relay_process relay(engine_, patient);
  auto warm_up = connect_through(relay.tcp_port(), service_);
  rlimit usual{};
  prlimit(relay.id(), RLIMIT_NOFILE, nullptr, &usual);
  const rlimit none{0, usual.rlim_max};
  ASSERT_EQ(prlimit(relay.id(), RLIMIT_NOFILE, &none, nullptr), 0);

  // A blocking accept has reserved its descriptor beforehand, so it takes a second client to see one fail.
  const tcp_stream first = tcp_stream::connect(relay.tcp_port());
  tcp_stream second = ask_relay(relay.tcp_port(), service_.address());
  EXPECT_FALSE(second.is_readable(std::chrono::milliseconds(300)));
  prlimit(relay.id(), RLIMIT_NOFILE, &usual, nullptr);
  expect_grant(second, service_.address());
}

TEST_P(one_instance, does_not_start_on_ports_that_are_impossible_or_taken) {
  const relay_instance running(library_, engine_, patient);
  const relay_ports spare;
  const udp_endpoint taken(0, "0.0.0.0");
  const std::string refused[] = {
      "tcp_port=70000",
      "udt_port=-1",
      "udt_port=" + std::to_string(65536 + spare.udt_port()),
      "tcp_port=" + std::to_string(running.tcp_port()),
      "udt_port=" + std::to_string(running.udt_port()),
      "udt_port=" + std::to_string(taken.port()),
  };
  const int descriptors = open_descriptors();
  for (const std::string& setting : refused) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(library_.start(spare.settings_for(engine_) + setting), -1);
    EXPECT_LE(open_descriptors(), descriptors);
  }
  EXPECT_EQ(logged("[app] failed to start service (70000," + std::to_string(spare.udt_port()) + ')'), 1);
  auto connection = connect_through(running.tcp_port(), service_);
  expect_both_directions_work(connection);
}

class restart : public relay_test, public testing::WithParamInterface<pairing> {};

INSTANTIATE_TEST_SUITE_P(, restart, all_pairings, pairing_name);

TEST_P(restart, on_the_same_ports_succeeds_straight_after_a_stop) {
  relay_instance first(library_, std::get<0>(GetParam()), patient);
  const auto cut_off = connect_through(first.tcp_port(), service_);
  first.stop();

  const int id = library_.start(first.settings_for(std::get<1>(GetParam())) + patient);
  ASSERT_GE(id, 0);
  auto connection = connect_through(first.tcp_port(), service_);
  expect_both_directions_work(connection);
  EXPECT_EQ(logged("switch to tcp"), 0);
  library_.stop(id);
}

using asynchronous_engine = relay_test;

TEST_F(asynchronous_engine, stays_small_between_an_endless_sender_and_a_reader_that_reads_nothing) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' own memory would be counted";
  const relay_process far(engine::asynchronous);
  const relay_process near(engine::asynchronous, next_proxy(far.udt_port()) + patient);
  auto connection = connect_through(near.tcp_port(), service_);
  fill(connection.server);
  fill(connection.client);
  for (const relay_process* relay : {&near, &far}) EXPECT_LT(resident_bytes(relay->id()), 64 * megabyte);
}

}  // namespace
}  // namespace support
