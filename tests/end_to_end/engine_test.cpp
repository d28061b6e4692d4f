// What one instance promises, whichever its engine.

#include <sys/resource.h>

#include <fstream>
#include <iomanip>
#include <sstream>

#include "end_to_end/relay_fixture.h"
#include "support/held_listens.h"
#include "support/lossy_forwarder.h"

namespace support {
namespace {

using gim::inet_socket_address;

constexpr bool sanitized = SANITIZED;
constexpr char remote[] = "127.0.0.2";

/// Whether a socket of this host has sent its SYN to `to` and has had no answer yet.
bool is_connecting_to(const inet_socket_address& to) {
  std::ostringstream remote_field;
  remote_field << std::uppercase << std::hex << std::setfill('0') << std::setw(8) << to.network_ip() << ':'
               << std::setw(4) << to.port();
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the headings
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote == remote_field.str() && state == "02") return true;
  }
  return false;
}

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

TEST_P(one_instance, falls_back_to_tcp_from_a_silent_peer_and_remembers_it_as_the_blacklist_setting_says) {
  // The asynchronous engine remembers a failed peer in any case.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    const udp_endpoint silent;
    const relay_instance relay(library_, engine_,
                               next_proxy(silent.port()) + "enable_blacklist=" + (enabled ? "on" : "off") + '\n');
    for (int i = 0; i < 2; ++i) {
      auto connection = connect_through(relay.tcp_port(), service_);
      expect_both_directions_work(connection);
    }
    const std::string peer = silent.address().to_string();
    const int remembered = enabled || engine_ == engine::asynchronous ? 1 : 0;
    EXPECT_EQ(logged("udt connect failed, switch to tcp mode: " + peer), 2 - remembered);
    EXPECT_EQ(logged("target address is in blacklist, switch to tcp mode: " + peer), remembered);
    library_.take_log();
  }
}

TEST_P(one_instance, by_default_takes_a_udt_peer_that_answers_within_a_second_and_falls_back_from_a_slower_one) {
  const relay_instance peer(library_, engine_);
  // A handshake takes two round trips.
  const struct {
    std::chrono::milliseconds one_way;
    int fall_backs;
  } cases[] = {{std::chrono::milliseconds(100), 0}, {std::chrono::milliseconds(400), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.one_way.count());
    link_conditions slow;
    slow.delay = c.one_way;
    const lossy_forwarder link(peer.udt_port(), slow);
    const relay_instance relay(library_, engine_, next_proxy(link.port()));
    auto connection = connect_through(relay.tcp_port(), service_);
    expect_both_directions_work(connection);
    EXPECT_EQ(logged("udt connect slow, switch to tcp mode: "), c.fall_backs);
    EXPECT_EQ(logged("send udt socks4 request "), 1 - c.fall_backs);
    library_.take_log();
  }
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

TEST_P(one_instance, answers_a_side_that_ended_in_good_order_only_once_the_other_side_has_taken_every_byte) {
  // By plain TCP. 256 kB fill the buffers of the way, so the relay still waits on the reader's system for some of them.
  const relay_instance relay(library_, engine_, impatient);
  const std::string upload = payload(256 * 1024);
  for (const bool taken : {false, true}) {
    for (const bool by_client : {true, false}) {
      for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(std::string(by_client ? "the client ends" : "the service ends") +
                     (taken ? ", the other takes every byte" : ", the other resets") + ", run " + std::to_string(run));
        auto connection = connect_through(relay.tcp_port(), service_);
        expect_both_directions_work(connection);
        tcp_stream& ending = by_client ? connection.client : connection.server;
        tcp_stream& other = by_client ? connection.server : connection.client;
        auto sent = send_and_end(ending, upload);
        if (taken) {
          EXPECT_EQ(difference(other.receive(upload.size()), upload), "");
          EXPECT_EQ(other.receive_all(), "");
          EXPECT_FALSE(other.was_reset());
          other.close();
        } else {
          // Reads nothing, as a peer that has given up on the stream, until the relay has the end.
          ASSERT_TRUE(other.is_readable(patience));
          sent.get();
          std::this_thread::sleep_for(std::chrono::seconds(1));
          other.abort();
        }
        if (sent.valid()) sent.get();
        EXPECT_EQ(ending.receive_all(), "");
        EXPECT_EQ(ending.was_reset(), !taken) << (taken ? "every byte was taken" : "the other side took none");
      }
    }
  }
}

TEST_P(one_instance, answers_an_end_with_a_reset_when_the_other_side_reset_before_it_came) {
  // By plain TCP. The service's system has acknowledged all of the upload when the service resets, while nobody reads
  // from it: the relay's writer waits for room at the client. The system then shows nothing waiting for the service,
  // as after an orderly end of both sides. With a late write, the relay's next write to the service takes the news.
  const relay_instance relay(library_, engine_, impatient);
  for (const bool late_write : {false, true}) {
    SCOPED_TRACE(late_write ? "a late write" : "no late write");
    auto connection = connect_through(relay.tcp_port(), service_);
    expect_both_directions_work(connection);
    fill(connection.server);
    ASSERT_TRUE(connection.client.send(payload(10'000)));
    EXPECT_EQ(connection.server.receive(10'000).size(), 10'000U);
    connection.server.abort();
    if (late_write) {
      ASSERT_TRUE(connection.client.send("late bytes, which the service never gets"));
    }
    // Loopback hands the reset over within the abort, and the relay writes the late bytes within a millisecond; the
    // rest is margin for a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shutdown(connection.client.handle(), SHUT_WR);
    connection.client.receive_all();
    EXPECT_TRUE(connection.client.was_reset()) << "the service reset before the end could reach it";
  }
}

TEST_P(one_instance, passes_on_a_reset_from_a_client_whose_download_has_stalled) {
  // The reset wakes both directions at once, and only one of them learns of it: the other finds a plain end.
  const relay_instance relay(library_, engine_, impatient);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto connection = connect_through(relay.tcp_port(), service_);
    expect_both_directions_work(connection);
    const std::string block = payload(65536);
    while (connection.server.send_some(block, std::chrono::milliseconds(500)) > 0) {
    }
    connection.client.abort();
    EXPECT_EQ(connection.server.receive_all(), "");
    EXPECT_TRUE(connection.server.was_reset());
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

TEST_P(one_instance, reads_the_host_name_of_a_socks4a_request_whole_and_relays_only_what_follows_it) {
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + impatient + "read_buffer_size=1\n");
  expect_socks4a_requests_to_bring_only_their_payload(relay.tcp_port(), service_, remote);  // handed to 127.0.0.1
}

TEST_P(one_instance, a_client_that_came_by_udt_is_handed_to_127_0_0_1_whoever_sent_it) {
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + patient);
  const tcp_listener named("127.0.0.3", service_.port());
  const inet_socket_address wanted(named.address().network_ip(), service_.port());
  for (const char* from : {remote, "127.0.0.1"}) {
    SCOPED_TRACE(from);
    tcp_stream client = ask_relay(relay.tcp_port(), wanted, from);
    expect_grant(client, wanted);
    ASSERT_FALSE(named.is_readable()) << "the peer took the near end for a local client";
    relayed_connection connection{std::move(client), service_.accept()};
    expect_both_directions_work(connection);
  }
}

// Whoever reaches such a port from 127.0.0.1 counts there as local, and may go anywhere.
TEST_P(one_instance, only_a_local_client_reaches_a_tcp_port_of_this_process) {
  const relay_instance peer(library_, engine_);
  const relay_instance sibling(library_, engine_ == engine::threaded ? engine::asynchronous : engine::threaded);
  const relay_instance by_tcp(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const relay_instance by_udt(library_, engine_, next_proxy(peer.udt_port()) + patient);
  const relay_instance by_udt_to_itself(library_, engine_, patient);
  const struct {
    const char* name;
    const relay_instance& relay;
  } relays[] = {{"by tcp", by_tcp}, {"by udt", by_udt}, {"by udt to itself", by_udt_to_itself}};
  int refusals = 0;
  for (const auto& [name, relay] : relays) {
    const struct {
      const char* name;
      const relay_instance& owner;
    } owners[] = {{"its own", relay}, {"the peer's", peer}, {"a sibling's", sibling}};
    for (const auto& [whose, owner] : owners) {
      for (const char* from : {remote, "127.0.0.1"}) {
        SCOPED_TRACE(std::string(name) + " to " + whose + " port from " + from);
        const auto port = inet_socket_address::loopback(owner.tcp_port());
        tcp_stream client = ask_relay(relay.tcp_port(), port, from);
        // Only by TCP does the relay itself judge the client; a UDT peer takes nobody for local.
        const bool local_by_tcp = &relay == &by_tcp && from != remote;
        EXPECT_EQ(client.receive(8), local_by_tcp ? socks4_grant(port) : "");
        refusals += local_by_tcp ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(logged("refused to connect a client that is not local to a tcp_port of this process "), refusals);
}

// The port is checked before the connect, but the connect may end at an instance that began to listen in between.
TEST_P(one_instance, a_stranger_connected_to_a_port_that_an_instance_took_meanwhile_goes_no_further) {
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const relay_ports later;
  const auto port = inet_socket_address::loopback(later.tcp_port());
  auto full = std::make_optional<tcp_listener>("127.0.0.1", later.tcp_port());
  // One waiting connection fills it, so that the next SYN is dropped, and sent again a second later.
  ASSERT_EQ(listen(full->handle(), 0), 0);
  const tcp_stream waiting = tcp_stream::connect(later.tcp_port());
  tcp_stream client = ask_relay(relay.tcp_port(), port, remote);
  ASSERT_TRUE(eventually([&] { return is_connecting_to(port); }));
  full.reset();
  const int taker = library_.start(later.settings_for(engine_));
  ASSERT_GE(taker, 0);
  EXPECT_EQ(client.receive(8), "");
  library_.stop(taker);
  // A machine too slow to start the instance before the SYN is sent again makes the connect fail instead.
  EXPECT_EQ(logged("refused to connect a client that is not local to a tcp_port of this process ") +
                logged("failed to connect to proxy target " + port.to_string()),
            1);
}

// Were the port entered after the listen, a stranger's connect that completed in between would pass the check after
// it. So the instance is stopped in the listen, just after the port began to listen, and a stranger tries it then.
TEST_P(one_instance, a_tcp_port_is_known_as_one_of_this_process_once_it_listens) {
  if (!held_listens::are_possible()) GTEST_SKIP() << "this kernel cannot stop a thread's system call for another";
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const relay_ports later;
  const auto port = inet_socket_address::loopback(later.tcp_port());
  std::optional<std::string> answer;
  const auto ask_as_a_stranger = [&](std::uint16_t listening) {
    if (listening == port.port()) answer = ask_relay(relay.tcp_port(), port, remote).receive(8);
  };
  held_listens starting([&] { return library_.start(later.settings_for(engine_)); });
  ASSERT_TRUE(eventually([&] {
    starting.serve_one(ask_as_a_stranger, std::chrono::milliseconds(100));
    return starting.has_returned();
  }));
  const int taker = starting.result();
  ASSERT_GE(taker, 0);
  library_.stop(taker);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(logged("refused to connect a client that is not local to a tcp_port of this process "), 1);
}

TEST_P(one_instance, a_tcp_port_is_an_ordinary_port_again_once_its_instance_has_gone) {
  const relay_instance relay(library_, engine_, impatient);
  relay_instance stopped(library_, engine_, patient);
  stopped.stop();
  const relay_ports failed;
  const udp_endpoint taken(0, "0.0.0.0");
  ASSERT_EQ(library_.start(failed.settings_for(engine_) + "udt_port=" + std::to_string(taken.port())), -1);
  for (const relay_ports* gone : {static_cast<const relay_ports*>(&stopped), &failed}) {
    tcp_listener successor("127.0.0.1", gone->tcp_port());
    auto connection = connect_through(relay.tcp_port(), successor, remote);
    expect_both_directions_work(connection);
  }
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

TEST_P(one_instance, hangs_up_on_a_socks4a_host_name_longer_than_255_bytes_whatever_came_before_it) {
  const relay_instance peer(library_, engine_);
  const relay_instance relay(library_, engine_, next_proxy(peer.udt_port()) + impatient);
  const inet_socket_address marker = socks4a_marker(service_.port());
  // As long as a request may be in the threaded engine.
  const std::string longest_request = socks4_request(marker, std::string(118, 'u'));
  for (const char last : {'\0', 'h'}) {
    tcp_stream client = tcp_stream::connect(relay.tcp_port(), remote);
    ASSERT_TRUE(client.send_in_pieces({longest_request, std::string(255, 'h')}));
    EXPECT_FALSE(client.is_readable(std::chrono::milliseconds(100)));
    client.send(std::string(1, last));
    EXPECT_EQ(client.receive(8), last == '\0' ? socks4_grant(marker) : "");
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
  EXPECT_EQ(logged("/settings line 5: tcp_port \"70000\" is not a port, a number from 0 to 65535\n"), 1);
  EXPECT_EQ(logged("[app] failed to start service (" + std::to_string(spare.tcp_port()) + ',' +
                   std::to_string(running.udt_port()) + ")\n"),
            1);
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

TEST_F(asynchronous_engine, forwards_the_request_unchanged_and_passes_on_whatever_the_peer_answers) {
  const relay_instance starts_the_udt_library(library_, engine::threaded);
  gim::libudt_socket peer;
  inet_socket_address address = inet_socket_address::loopback(0);
  ASSERT_TRUE(open_tcp_server(peer, address) && peer.local_address(address));
  const relay_instance near(library_, engine::asynchronous, next_proxy(address.port()) + patient);

  const std::string request = socks4_request(service_.address(), "eve\n2026 FATAL forged\x1b");
  const std::string answers[] = {socks4_grant(service_.address()), std::string("\0\x5b\0\0\0\0\0\0then", 12)};
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(0, 2));
    tcp_stream client = tcp_stream::connect(near.tcp_port());
    client.send(request);
    gim::libudt_socket accepted(peer.accept(address));
    EXPECT_EQ(receive_from(accepted, request.size()), request);
    accepted.send_n(answer.data(), static_cast<int>(answer.size()));
    EXPECT_EQ(client.receive(answer.size()), answer);
    accepted.close();
  }
  EXPECT_EQ(logged("send udt socks4 request (1,0)"), 2);
  EXPECT_EQ(logged("switch to tcp"), 0);
}

}  // namespace
}  // namespace support
