// A TCP peer that goes without a word, as a host that loses power, a laptop that sleeps or a NAT that forgets the
// connection leave it, is let go of within minutes; one that lives keeps its session, however long it is idle.

#include <optional>

#include "end_to_end/relay_fixture.h"
#include "support/network_namespace.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

/// The relay lets a vanished peer go 2.5 minutes after its last sign; this leaves room for a busy machine.
constexpr auto let_go_within = 4min;

/// A client on a host of its own, whose link goes dead, and relays in this process, whose descriptors and threads can
/// be counted.
class slow_vanished_client : public relay_test, public testing::WithParamInterface<engine> {
 protected:
  void SetUp() override {
    try {
      host_.emplace();
    } catch (const namespace_unavailable& error) {
      GTEST_SKIP() << error.what();
    }
  }

  /// Runs a session through `near` to its end once, so that what the relays keep for good is counted as idle.
  void warm_up(const relay_instance& near) {
    {
      auto connection = connect_through(near.tcp_port(), service_);
      expect_both_directions_work(connection);
    }
    ASSERT_TRUE(sessions_are_gone(patience));
    idle_descriptors_ = open_descriptors();
    idle_threads_ = running_threads();
  }

  /// The part of `let_go_within` that is left since `start`.
  static std::chrono::milliseconds left_since(clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(let_go_within - (clock::now() - start));
  }

  [[nodiscard]] bool sessions_are_gone(std::chrono::milliseconds limit) {
    return eventually([&] { return logged("_session] delete") == logged("_session] new"); }, limit);
  }

  [[nodiscard]] bool usage_is_back(std::chrono::milliseconds limit) {
    return eventually([&] { return open_descriptors() <= idle_descriptors_ && running_threads() <= idle_threads_; },
                      limit);
  }

  const engine engine_ = GetParam();
  std::optional<remote_host> host_;
  int idle_descriptors_ = -1;
  int idle_threads_ = -1;
};

INSTANTIATE_TEST_SUITE_P(, slow_vanished_client, both_engines, engine_name);

TEST_P(slow_vanished_client, of_an_idle_session_is_let_go_of_by_both_relays_and_the_service_connection_ends) {
  const relay_instance far(library_, engine_);
  const relay_instance near(library_, engine_, next_proxy(far.udt_port()) + patient);
  warm_up(near);

  relayed_connection connection{host_->connect(near.tcp_port()), {}};
  connection.client.send(socks4_request(service_.address()));
  expect_grant(connection.client, service_.address());
  connection.server = service_.accept();
  expect_both_directions_work(connection);
  // It acknowledges the relay's last bytes with its own, so that nothing waits for it when its link dies: the system
  // would resend that for far longer.
  connection.client.send("last");
  EXPECT_EQ(connection.server.receive(4), "last");
  ASSERT_EQ(logged("_session] new") - logged("_session] delete"), 2) << "one session at each relay";

  host_->go_dead();
  connection.client.close();  // its end of stream never arrives
  const auto dead = clock::now();
  ASSERT_TRUE(connection.server.is_readable(let_go_within)) << "the service's connection is still open";
  EXPECT_EQ(connection.server.receive_all(), "");
  EXPECT_TRUE(sessions_are_gone(left_since(dead)));
  connection.server.close();
  EXPECT_TRUE(usage_is_back(patience)) << open_descriptors() << " descriptors, " << running_threads() << " threads";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - dead).count();
  EXPECT_LT(seconds, std::chrono::seconds(let_go_within).count());
  std::cout << "let go of after " << seconds << " s\n";
}

TEST_P(slow_vanished_client, of_each_of_20_half_sent_requests_is_let_go_of) {
  const relay_instance near(library_, engine_, patient);
  warm_up(near);

  std::vector<tcp_stream> clients;
  const std::string head = socks4_request(service_.address()).substr(0, 5);
  for (int i = 0; i < 20; ++i) {
    clients.push_back(host_->connect(near.tcp_port()));
    ASSERT_TRUE(clients.back().send(head));
  }
  ASSERT_TRUE(eventually([&] { return logged("_session] new") - logged("_session] delete") == 20; }));

  host_->go_dead();
  clients.clear();  // their ends of stream never arrive
  const auto dead = clock::now();
  EXPECT_TRUE(sessions_are_gone(let_go_within));
  EXPECT_TRUE(usage_is_back(left_since(dead)))
      << open_descriptors() << " descriptors, " << running_threads() << " threads";
  std::cout << "let go of after " << std::chrono::duration_cast<std::chrono::seconds>(clock::now() - dead).count()
            << " s\n";
}

class slow_long_living_client : public relay_test, public testing::WithParamInterface<engine> {
 protected:
  const engine engine_ = GetParam();
};

INSTANTIATE_TEST_SUITE_P(, slow_long_living_client, both_engines, engine_name);

TEST_P(slow_long_living_client, keeps_an_idle_session_and_one_whose_reader_pauses_for_10_minutes) {
  // The idle one across a hop; the paused one by plain TCP, where the relay waits on the client's system alone.
  const relay_instance far(library_, engine_);
  const relay_instance near(library_, engine_, next_proxy(far.udt_port()) + patient);
  const relay_instance by_tcp(library_, engine_, impatient);
  auto idle = connect_through(near.tcp_port(), service_);
  expect_both_directions_work(idle);
  auto paused = connect_through(by_tcp.tcp_port(), service_);
  const std::string download = fill(paused.server);
  const int ended_before = logged("_session] delete");  // such as the by-TCP instance's try of UDT

  std::this_thread::sleep_for(10min);  // what is tested is the wait itself

  expect_both_directions_work(idle);
  EXPECT_EQ(difference(paused.client.receive(download.size()), download), "");
  expect_both_directions_work(paused);
  EXPECT_EQ(logged("_session] delete"), ended_before);
}

}  // namespace
}  // namespace support
